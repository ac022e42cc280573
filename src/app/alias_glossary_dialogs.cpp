// The channel aliases and the channel glossary dialogs.
#include "app/session_dialogs.h"

namespace vorn {

void aliases_dialog_body(const Dataset*, std::vector<AliasConfig>&, AliasesDialogResult&) { not_in_this_build_body(); }
void glossary_dialog_body(const Dataset*, std::map<std::string, std::string>&) { not_in_this_build_body(); }

} // namespace vorn
