/*
 * Turns a system error number, or a std::error_code, into a message in both languages. The
 * error_code overload first checks that the code's category counts as errno here and then hands
 * its value to the int overload. That one takes the English half from strerror and the French half
 * from a table, with the bare number as fallback.
 */
#include "base/sys_error.h"

#include <cerrno>
#include <cstring>

namespace vorn {

namespace {

const char* french_reason(int err) {
    switch (err) {
    case ENOENT: return "fichier ou dossier absent";
    case EACCES:
    case EPERM: return "permission refusée";
    case ENOSPC: return "plus de place sur le disque";
#ifdef EDQUOT
    // EDQUOT is not defined on every platform, so the case exists only where the macro does.
    case EDQUOT: return "quota de disque dépassé";
#endif
    case EROFS: return "disque en lecture seule";
    case EEXIST: return "le fichier existe déjà";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case ENAMETOOLONG: return "nom de fichier trop long";
    case ELOOP: return "trop de liens symboliques";
    case EIO: return "erreur d'entrée-sortie";
    case ENOMEM: return "mémoire insuffisante";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case EPIPE: return "tube fermé par l'autre bout";
    case EXDEV: return "lien entre deux disques impossible";
    case EBUSY: return "ressource occupée";
    case ETXTBSY: return "fichier exécutable occupé";
    case ENOEXEC: return "format d'exécutable inconnu";
    case EFBIG: return "fichier trop grand";
    case EINVAL: return "argument invalide";
    case EAGAIN: return "ressource momentanément indisponible";
    case EINTR: return "appel interrompu";
    case ENODEV:
    case ENXIO: return "périphérique absent";
    default: return nullptr;
    }
}

} // namespace

Msg sys_error(int err) {
    std::string en = std::strerror(err);
    // A null from the table means no translation: an unlisted 9999 gives "erreur système 9999" in
    // French.
    if (const char* fr = french_reason(err)) return Msg{fr, std::move(en)};
    return Msg{"erreur système " + std::to_string(err), std::move(en)};
}

Msg sys_error(const std::error_code& ec) {
    // In another category the same number has another meaning, so looking it up as errno would
    // give a wrong reason.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return sys_error(ec.value());
    return same_text(ec.message());
}

} // namespace vorn
