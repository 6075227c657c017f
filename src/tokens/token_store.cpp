#include "tokens/token_store.h"

#include "common/utf8.h"

namespace tovira::tokens {

std::optional<Tokens> TokenStore::load() const {
    auto access = backend_->read(service_, kAccessAccount);
    if (!access || utf8::validate(*access)) return std::nullopt;
    auto refresh = backend_->read(service_, kRefreshAccount);
    if (!refresh || utf8::validate(*refresh)) return std::nullopt;
    return Tokens{std::move(*access), std::move(*refresh)};
}

Result<void> TokenStore::store(const Tokens& tokens) const {
    if (auto written = backend_->write(service_, kAccessAccount, tokens.access); !written) {
        return written;
    }
    return backend_->write(service_, kRefreshAccount, tokens.refresh);
}

Result<void> TokenStore::replace_access(const std::string& access) const {
    return backend_->write(service_, kAccessAccount, access);
}

void TokenStore::clear() const {
    (void)backend_->remove(service_, kAccessAccount);
    (void)backend_->remove(service_, kRefreshAccount);
}

}  // namespace tovira::tokens
