// The token in the freedesktop Secret Service (libsecret): one item in the default collection,
// found by the attributes service and account, labelled with the target name.
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

#include "credentials/credential_operations.h"
#include "credentials/credential_store.h"

namespace marivane {

namespace {

// Causes this file reports itself; the rest come from the Secret Service's own errors.
constexpr std::string_view kNoDefaultCollection = "no default collection";
constexpr std::string_view kCollectionLocked = "the default collection is locked";
constexpr std::string_view kSecretNotLoaded = "the item's secret could not be loaded";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The items of a search, each owned.
std::vector<GObjectPtr<SecretItem>> take_items(GList* list) {
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* l = list; l != nullptr; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
    g_list_free(list);
    return items;
}

const SecretSchema* token_schema() {
    // Matched by the two attributes alone, so an item written by another tool for the same
    // service and account is the same record.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "marivane.desktop.agent";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

AttributesPtr attributes_for(const CredentialIdentity& identity) {
    AttributesPtr attributes{g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(identity.service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(identity.account.c_str()));
    return attributes;
}

std::string cause_of(GError* error) {
    if (error == nullptr) return "unknown error";
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    return error->message;
}

bool is_access_error(const GError* error) {
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
                return true;
            default:
                return false;
        }
    }
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

StoreStatus status_of(GError* error) {
    const StoreCode code = error != nullptr && is_access_error(error) ? StoreCode::no_access : StoreCode::failure;
    return {code, cause_of(error)};
}

class SecretServiceStore final : public SecretStore {
public:
    SecretEncoding encoding() const override { return SecretEncoding::utf8; }

    StoreStatus write(const CredentialIdentity& identity, std::string_view secret) override {
        if (StoreStatus opened = open(); !opened.ok()) return opened;
        const AttributesPtr attributes = attributes_for(identity);
        const SecretValuePtr value{
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain")};
        GError* error = nullptr;
        const GObjectPtr<SecretItem> item{secret_item_create_sync(collection_.get(), token_schema(), attributes.get(),
                                                                  identity.target.c_str(), value.get(),
                                                                  SECRET_ITEM_CREATE_REPLACE, nullptr, &error)};
        const GErrorPtr owned{error};
        if (!item) return status_of(error);

        // Replacing matches exact attribute sets; drop any other item for the same service and
        // account (one written with extra attributes) so that only one record remains.
        const std::string kept = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
        auto [items, status] = search(identity, SECRET_SEARCH_ALL);
        if (!status.ok()) return status;
        for (const auto& other : items) {
            if (kept == g_dbus_proxy_get_object_path(G_DBUS_PROXY(other.get()))) continue;
            if (StoreStatus deleted = remove_item(other.get()); !deleted.ok()) return deleted;
        }
        return {};
    }

    StoreStatus read(const CredentialIdentity& identity, std::string& secret) override {
        if (StoreStatus opened = open(); !opened.ok()) return opened;
        auto [items, status] =
            search(identity, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
        if (!status.ok()) return status;
        if (items.empty()) return {StoreCode::not_found, {}};
        // Normally exactly one; should another program have added more, the newest wins.
        SecretItem* newest = items.front().get();
        for (const auto& item : items) {
            if (secret_item_get_modified(item.get()) > secret_item_get_modified(newest)) newest = item.get();
        }
        const SecretValuePtr value{secret_item_get_secret(newest)};
        if (!value) return {StoreCode::failure, std::string{kSecretNotLoaded}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        secret.assign(bytes, length);
        return {};
    }

    StoreStatus remove(const CredentialIdentity& identity) override {
        if (StoreStatus opened = open(); !opened.ok()) return opened;
        auto [items, status] = search(identity, SECRET_SEARCH_ALL);
        if (!status.ok()) return status;
        if (items.empty()) return {StoreCode::not_found, {}};
        for (const auto& item : items) {
            if (StoreStatus deleted = remove_item(item.get()); !deleted.ok()) return deleted;
        }
        return {};
    }

private:
    // Connects to the service and its default collection. A missing or locked collection is
    // reported as no access: a plain lookup there would find nothing and look like "no token".
    StoreStatus open() {
        GError* error = nullptr;
        service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                                &error));
        if (!service_) {
            const GErrorPtr owned{error};
            return {StoreCode::no_access, cause_of(error)};
        }
        collection_.reset(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &error));
        const GErrorPtr owned{error};
        if (error != nullptr) return status_of(error);
        if (!collection_) return {StoreCode::no_access, std::string{kNoDefaultCollection}};
        if (secret_collection_get_locked(collection_.get())) {
            return {StoreCode::no_access, std::string{kCollectionLocked}};
        }
        return {};
    }

    struct Search {
        std::vector<GObjectPtr<SecretItem>> items;
        StoreStatus status;
    };

    Search search(const CredentialIdentity& identity, SecretSearchFlags flags) {
        const AttributesPtr attributes = attributes_for(identity);
        GError* error = nullptr;
        GList* found = secret_collection_search_sync(collection_.get(), token_schema(), attributes.get(), flags,
                                                     nullptr, &error);
        const GErrorPtr owned{error};
        Search result;
        result.items = take_items(found);
        if (error != nullptr) {
            result.items.clear();
            result.status = status_of(error);
        }
        return result;
    }

    static StoreStatus remove_item(SecretItem* item) {
        GError* error = nullptr;
        if (secret_item_delete_sync(item, nullptr, &error)) return {};
        const GErrorPtr owned{error};
        return status_of(error);
    }

    GObjectPtr<SecretService> service_;
    GObjectPtr<SecretCollection> collection_;
};

}  // namespace

Result<Unit> set_auth_token(std::string_view token) {
    SecretServiceStore store;
    return store_token(store, token);
}

Result<std::optional<std::string>> get_auth_token() {
    SecretServiceStore store;
    return load_token(store);
}

Result<Unit> clear_auth_token() {
    SecretServiceStore store;
    return remove_token(store);
}

}  // namespace marivane
