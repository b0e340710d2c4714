/* The launcher's listing filter over the mod provider table
 * (mods/mod_provider_table.h) and what it reads of the table's slots. */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_MOD_PROVIDER_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_MOD_PROVIDER_H

#include <stdint.h>

#include "launcher/launcher_entry.h"
#include "mods/mod_provider_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The listing filter. Each takes a table that may be null; a null record is
 * never listed. The hide flag is read at every call. */
int launcher_mod_feature_concealed(const TarvoLauncherCModProvider* provider,
                                   const TarvoLauncherCModFeature* feature);
int launcher_mod_feature_listed(const TarvoLauncherCModProvider* provider,
                                const TarvoLauncherCModFeature* feature);
int launcher_mod_package_listed(const TarvoLauncherCModProvider* provider,
                                const TarvoLauncherCModPackage* package);
int launcher_mod_listed_feature_count(const TarvoLauncherCModProvider* provider);

/* What the table offers: feature pages (five feature slots), the version
 * list, diagnostics, resource rows, set-all and the load-failure list. */
int launcher_mod_feature_mode(const TarvoLauncherCModProvider* provider);
int launcher_mod_has_versions(const TarvoLauncherCModProvider* provider);
int launcher_mod_has_diagnostics(const TarvoLauncherCModProvider* provider);
int launcher_mod_has_resources(const TarvoLauncherCModProvider* provider);
int launcher_mod_has_set_all(const TarvoLauncherCModProvider* provider);
int launcher_mod_has_load_failures(const TarvoLauncherCModProvider* provider);

/* The text a failed changing slot leaves for the player: the provider's
 * `error`, or "The mod operation failed." when it is missing or empty. */
const char* launcher_mod_failure_text(const TarvoLauncherCModProvider* provider);

#ifdef __cplusplus
}
#endif

#endif
