/*
 * Reads, stores and deletes secrets in the Secret Service through libsecret's blocking calls,
 * finding each item by its service and account attributes. Every call uses the one schema from
 * schema(), wraps the GError and SecretValue it receives in owning pointers so they are released
 * on every return, and turns a GError into text through describe.
 */
#include "platform/secret_service.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace tovira::platform {
namespace {

// Items are matched by service and account alone, whatever schema name they were stored with.
const SecretSchema* schema() {
    // The entry with a null name ends the attribute list; the trailing nulls fill the schema's
    // remaining fields.
    static const SecretSchema value = {"com.tovira.app.Token",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Unreachable, locked or missing storage reads as "cannot access"; the rest as a failure.
std::string describe(const GError* error) {
    const std::string message = error ? error->message : "unknown error";
    // For example a locked collection gives SECRET_ERROR_IS_LOCKED and the "Couldn't access" text,
    // as does any D-Bus or GIO error; other libsecret errors read as a failure.
    const bool unreachable =
        error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                  (error->domain == SECRET_ERROR && (error->code == SECRET_ERROR_IS_LOCKED ||
                                                     error->code == SECRET_ERROR_NO_SUCH_OBJECT)));
    return unreachable ? fmt::format("Couldn't access platform secure storage: {}", message)
                       : fmt::format("Platform secure storage failure: {}", message);
}

}  // namespace

Result<std::string> SecretServiceBackend::read(const std::string& service,
                                               const std::string& account) {
    GError* raw = nullptr;
    // A null value with no error means nothing matched; the error is checked first.
    Value value(secret_password_lookup_binary_sync(
        schema(), nullptr, &raw, "service", service.c_str(), "account", account.c_str(), nullptr));
    Error error(raw);
    if (error) return std::unexpected(describe(error.get()));
    if (!value) return std::unexpected("no such item");
    gsize length = 0;
    // The bytes belong to the value, so they are copied, by length so that embedded NULs survive,
    // before the value is released.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

Result<void> SecretServiceBackend::write(const std::string& service, const std::string& account,
                                         const std::string& secret) {
    GError* raw = nullptr;
    // Label of the item, service and account joined by a space: "a" and "b" give "a b".
    const std::string label = fmt::format("{} {}", service, account);
    // Tokens are opaque bytes to the store; the binary call keeps them exactly as given.
    Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw, "service",
        service.c_str(), "account", account.c_str(), nullptr);
    Error error(raw);
    // A failure without a GError reaches describe with null and reads as a failure with "unknown
    // error".
    if (!stored) return std::unexpected(describe(error.get()));
    return {};
}

Result<void> SecretServiceBackend::remove(const std::string& service, const std::string& account) {
    GError* raw = nullptr;
    // False with no error means no item matched, which is reported as "no such item".
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &raw, "service", service.c_str(), "account", account.c_str(), nullptr);
    Error error(raw);
    if (error) return std::unexpected(describe(error.get()));
    if (!removed) return std::unexpected("no such item");
    return {};
}

}  // namespace tovira::platform
