// The changing half of the launcher's mod provider: each runs one change
// through the package manager and answers 1 (done, preview resolved again,
// error text emptied) or 0 (nothing stored, the manager's reason kept).
// The user pointer is not used. Main thread only.
#ifndef BRANTOVEX_MODS_MOD_PROVIDER_H
#define BRANTOVEX_MODS_MOD_PROVIDER_H

namespace BrantovexV4 {

int provider_install(void* user, const char* archive_path);
int provider_remove(void* user, const char* package, const char* version);
int provider_enable(void* user, const char* package, int on);
int provider_select(void* user, const char* package, const char* version);
int provider_set_option(void* user, const char* package, const char* option, const char* value);
int provider_feature_enable(void* user, const char* package, const char* feature, int on);
int provider_feature_set_option(void* user, const char* package, const char* feature,
                                const char* option, const char* value);
int provider_feature_resource_set_path(void* user, const char* package, const char* feature,
                                       const char* resource, const char* path);
int provider_commit(void* user, const char* disc_path);
int provider_commit_netplay(void* user, const char* disc_path, const void* lobby_mods);
// The last failure's reason; empty after a success, never null.
const char* provider_error(void* user);

}  // namespace BrantovexV4

#endif
