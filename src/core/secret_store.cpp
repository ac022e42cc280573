/*
 * Keeps named secrets either in a map in memory or in the desktop's keyring through libsecret. The
 * desktop store holds a memory store of its own and switches to it for good at the first error, so
 * the answer of persistent() can change from true to false during a session. Callers that care
 * must therefore ask after the call whose result matters, as the legacy key adoption does.
 */
#include "core/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vorn {

namespace {

class MemoryStore final : public SecretStore {
public:
    std::optional<std::string> lookup(std::string_view name) override {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(std::string(name));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    bool save(std::string_view name, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        values_[std::string(name)] = std::string(secret);
        return true;
    }
    void erase(std::string_view name) override {
        std::lock_guard lock(mutex_);
        values_.erase(std::string(name));
    }
    bool persistent() const override { return false; }

private:
    // Guards values_. Each method that touches the map holds it throughout, and lookup returns a
    // copy, so nothing refers into the map once the lock is released.
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

const SecretSchema* vorn_schema() {
    // Built once and static, so the returned pointer stays valid until the program ends. With no
    // flags set libsecret also matches on the schema name: changing it would hide the secrets
    // already stored.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.vornviewer.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name marks the end of the attribute list.
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The desktop's store; after its first failure every call goes to memory, so
// the session keeps working without a secret service.
class DesktopStore final : public SecretStore {
public:
    std::optional<std::string> lookup(std::string_view name) override {
        if (!failed_) {
            const std::string n(name);
            GError* err = nullptr;
            // The attributes are name and value pairs closed by the last nullptr; without it the
            // call would read past its arguments.
            gchar* pw = secret_password_lookup_sync(vorn_schema(), nullptr, &err, "name", n.c_str(), nullptr);
            if (err) {
                g_error_free(err);
                failed_ = true;
            } else {
                // No error and no password is a real answer, the secret does not exist, so the
                // store stays in use and memory is not asked.
                if (!pw) return std::nullopt;
                std::string out(pw);
                secret_password_free(pw);
                return out;
            }
        }
        return memory_.lookup(name);
    }
    bool save(std::string_view name, std::string_view secret) override {
        if (!failed_) {
            const std::string n(name), s(secret);
            const std::string label = "VornViewer " + n;
            GError* err = nullptr;
            const gboolean ok = secret_password_store_sync(vorn_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           s.c_str(), nullptr, &err, "name", n.c_str(), nullptr);
            if (err) g_error_free(err);
            if (ok) return true;
            // From here on the secret goes to memory, and so do all later calls.
            failed_ = true;
        }
        return memory_.save(name, secret);
    }
    void erase(std::string_view name) override {
        if (!failed_) {
            const std::string n(name);
            GError* err = nullptr;
            secret_password_clear_sync(vorn_schema(), nullptr, &err, "name", n.c_str(), nullptr);
            if (err) {
                g_error_free(err);
                failed_ = true;
            }
        }
        // Done whether or not the service worked, so a copy held in memory goes too.
        memory_.erase(name);
    }
    bool persistent() const override { return !failed_; }

private:
    bool failed_ = false;
    MemoryStore memory_;
};

} // namespace

std::unique_ptr<SecretStore> make_memory_secret_store() { return std::make_unique<MemoryStore>(); }

std::unique_ptr<SecretStore> make_system_secret_store() {
    // Without a session bus there is no secret service to reach.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return make_memory_secret_store();
    return std::make_unique<DesktopStore>();
}

LegacyKeyFate adopt_legacy_map_key(SecretStore& store, std::string_view key_from_layout) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    // An empty key counts as blank too, since all_of is true on an empty range; the store is then
    // left untouched.
    if (std::all_of(key_from_layout.begin(), key_from_layout.end(), blank)) return LegacyKeyFate::None;
    // The desktop store falls back to memory when the service fails, so
    // whether the key outlives the session is asked after the save.
    const bool saved = store.save(kMapTileKeyName, key_from_layout);
    return saved && store.persistent() ? LegacyKeyFate::Stored : LegacyKeyFate::SessionOnly;
}

} // namespace vorn
