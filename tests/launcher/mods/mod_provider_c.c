/* The provider header as a C library's interface: it holds as strict C11,
 * the table keeps its slots at their positions (user first, then 29 slots,
 * then the flag) and the records their sizes. */
#include <stddef.h>

#include "launcher/launcher_mod_provider.h"

#define SLOT(n) ((n) * sizeof(void*))

_Static_assert(offsetof(TarvoLauncherCModProvider, user) == SLOT(0), "user");
_Static_assert(offsetof(TarvoLauncherCModProvider, package_count) == SLOT(1), "slot 1");
_Static_assert(offsetof(TarvoLauncherCModProvider, commit) == SLOT(12), "slot 12");
_Static_assert(offsetof(TarvoLauncherCModProvider, error) == SLOT(13), "slot 13");
_Static_assert(offsetof(TarvoLauncherCModProvider, diagnostic_get) == SLOT(21), "slot 21");
_Static_assert(offsetof(TarvoLauncherCModProvider, package_extension) == SLOT(22), "slot 22");
_Static_assert(offsetof(TarvoLauncherCModProvider, package_filter) == SLOT(23), "slot 23");
_Static_assert(offsetof(TarvoLauncherCModProvider, commit_netplay) == SLOT(24), "slot 24");
_Static_assert(offsetof(TarvoLauncherCModProvider, load_failure_get) == SLOT(29), "slot 29");
_Static_assert(offsetof(TarvoLauncherCModProvider, hide_hidden_features) == SLOT(30), "flag");
_Static_assert(sizeof(TarvoLauncherCModAuthorLink) == 320, "author link");
_Static_assert(sizeof(TarvoLauncherCModPackage) == 4148, "package");
_Static_assert(sizeof(TarvoLauncherCModFeature) == 4412, "feature");
_Static_assert(sizeof(TarvoLauncherCModOption) == 1128, "option");
_Static_assert(sizeof(TarvoLauncherCModChoice) == 256, "choice");
_Static_assert(sizeof(TarvoLauncherCModVersion) == 40, "version");
_Static_assert(sizeof(TarvoLauncherCModDiagnostic) == 900, "diagnostic");
_Static_assert(sizeof(TarvoLauncherCModResource) == 2344, "resource");

/* A table built in C reaches the launcher's filter. */
int mod_provider_c_count(void);
int mod_provider_c_count(void) {
    TarvoLauncherCModProvider table = {0};
    TarvoLauncherCModFeature hidden = {0};
    hidden.hidden = 1;
    hidden.enabled = 1;
    table.hide_hidden_features = 1;
    return launcher_mod_feature_listed(&table, &hidden) * 10 +
           launcher_mod_feature_listed(NULL, &hidden);
}
