#pragma once
// A secret store for tests that says whether it outlives the session (a
// keyring) and may refuse every secret; it keeps them in memory either way.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret_store.h"

namespace vorn::test {

class KeyringStore final : public SecretStore {
public:
    explicit KeyringStore(bool persistent = true, bool refuses = false) : persistent_(persistent), refuses_(refuses) {}
    std::optional<std::string> lookup(std::string_view name) override { return mem_->lookup(name); }
    bool save(std::string_view name, std::string_view secret) override {
        return !refuses_ && mem_->save(name, secret);
    }
    void erase(std::string_view name) override { mem_->erase(name); }
    bool persistent() const override { return persistent_; }

private:
    std::unique_ptr<SecretStore> mem_ = make_memory_secret_store();
    bool persistent_, refuses_;
};

} // namespace vorn::test
