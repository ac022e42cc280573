#pragma once
// The one answer of a 3D-asset load thread. A reader that stops on a fault it
// did not foresee (an exception, memory refused) still answers, with the
// generic load failure, so the window never waits for a message that cannot
// come; a failed load never yields anything partial.
#include <exception>
#include <optional>
#include <utility>

#include "base/result.h"
#include "core/channel.h"

namespace vorn {

inline Msg load_failed_message() {
    return fail("Échec du chargement (fichier corrompu ou format inattendu).",
                "Load failed (corrupt file or unexpected format).");
}

// Runs `load` (returning Result<T>) and sends its answer; a send nobody
// receives any more is dropped.
template <class T, class Load>
void send_guarded_load(Sender<Result<T>>& tx, Load&& load) {
    std::optional<Result<T>> answer;
    try {
        answer.emplace(load());
    } catch (...) {
        answer.emplace(load_failed_message());
    }
    tx.send(std::move(*answer));
}

} // namespace vorn
