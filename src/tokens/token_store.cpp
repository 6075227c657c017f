/*
 * Runs each token operation under the lock shared by all copies of the store, and counts sign-ins
 * and sign-outs in a shared counter. A Mark taken by load_marked records that count together with
 * the tokens read; the unless_changed calls compare it under the same lock, so a write based on an
 * earlier read cannot overwrite or delete a newer sign-in.
 */
#include "tokens/token_store.h"

#include "common/utf8.h"

namespace tovira::tokens {

std::optional<Tokens> TokenStore::read_both() const {
    auto access = backend_->read(service_, kAccessAccount);
    if (!access || utf8::validate(*access)) return std::nullopt;
    // The refresh item is read only when the access item passed both checks.
    auto refresh = backend_->read(service_, kRefreshAccount);
    if (!refresh || utf8::validate(*refresh)) return std::nullopt;
    return Tokens{std::move(*access), std::move(*refresh)};
}

void TokenStore::delete_both() const {
    (void)backend_->remove(service_, kAccessAccount);
    (void)backend_->remove(service_, kRefreshAccount);
}

std::optional<Tokens> TokenStore::load() const {
    std::lock_guard lock(shared_->mutex);
    return read_both();
}

std::pair<std::optional<Tokens>, Mark> TokenStore::load_marked() const {
    std::lock_guard lock(shared_->mutex);
    return {read_both(), Mark{shared_->changes}};
}

Result<void> TokenStore::store(const Tokens& tokens) const {
    std::lock_guard lock(shared_->mutex);
    // Counted even when a write fails: the first item may already hold the new sign-in.
    ++shared_->changes;
    if (auto written = backend_->write(service_, kAccessAccount, tokens.access); !written) {
        return written;
    }
    return backend_->write(service_, kRefreshAccount, tokens.refresh);
}

// Not counted as a change: replacing the access token leaves existing Marks valid.
Result<void> TokenStore::replace_access(const std::string& access) const {
    std::lock_guard lock(shared_->mutex);
    return backend_->write(service_, kAccessAccount, access);
}

void TokenStore::clear() const {
    std::lock_guard lock(shared_->mutex);
    ++shared_->changes;
    delete_both();
}

bool TokenStore::changed_since(Mark since) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->changes != since.changes;
}

Result<bool> TokenStore::replace_access_unless_changed(const std::string& access,
                                                       Mark since) const {
    std::lock_guard lock(shared_->mutex);
    // A mismatch means a store or clear ran after the Mark; nothing is written and the result is
    // false rather than an error.
    if (shared_->changes != since.changes) return false;
    if (auto written = backend_->write(service_, kAccessAccount, access); !written) {
        return std::unexpected(written.error());
    }
    return true;
}

bool TokenStore::clear_unless_changed(Mark since) const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->changes != since.changes) return false;
    delete_both();
    return true;
}

}  // namespace tovira::tokens
