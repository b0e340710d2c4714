/* The mod provider table the host hands to the launcher and the fixed-size
 * records it answers with; the mod runtime fills it over its own state. The
 * launcher works with any provider that fills only some slots: every caller
 * tests the slots it needs. Texts are NUL-terminated in their arrays; a
 * provider cuts longer texts to the array size less one byte. */
#ifndef BRANTOVEX_MODS_MOD_PROVIDER_TABLE_H
#define BRANTOVEX_MODS_MOD_PROVIDER_TABLE_H

#include <stdint.h>

#include "config/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarvoLauncherCModAuthorLink {
    char label[64]; /* the text to find in the author line */
    char url[256];  /* opened when the label is clicked */
} TarvoLauncherCModAuthorLink;

typedef struct TarvoLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    TarvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count; /* 0..8 */
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char notice[256];
    int32_t enabled;      /* the package, or one of its features, is on */
    int32_t option_count; /* options of a package without features */
    int32_t removable;    /* installed by the player, and nothing of it on */
    int32_t has_notice;   /* show `notice` under the list row */
} TarvoLauncherCModPackage;

typedef struct TarvoLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char label[128];
    char author[96]; /* the feature's own, else the package's */
    TarvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256]; /* the first diagnostic about the feature */
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_input;
    int32_t hidden;
    int32_t channel; /* 0 stable, 1 experimental, 2 developer */
} TarvoLauncherCModFeature;

typedef struct TarvoLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96]; /* empty: "General" */
    char value[128];
    char default_value[128];
    int32_t kind; /* 0 switch, 1 choice, 2 integer, 3 free text */
    int64_t min, max, step;
    int32_t choice_count;
    int32_t disabled; /* another option switches this one off */
} TarvoLauncherCModOption;

typedef struct TarvoLauncherCModChoice {
    char value[128]; /* what is stored */
    char label[128]; /* what is shown; may be empty */
} TarvoLauncherCModChoice;

typedef struct TarvoLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} TarvoLauncherCModVersion;

typedef struct TarvoLauncherCModDiagnostic {
    int32_t severity; /* 2: an error */
    char resource[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
} TarvoLauncherCModDiagnostic;

typedef struct TarvoLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128]; /* comma-separated */
    char file_description[128];
    int32_t required;
    int32_t path_ok;
    char format[64]; /* "directory" and "folder" ask for a folder */
} TarvoLauncherCModResource;

/* The table: `user` and 29 slots in this order, then the hide flag. Every
 * function gets `user` first; ints are 1 for success or true, 0 otherwise.
 * A changing slot that answers 0 changed nothing and leaves its reason in
 * `error`. */
struct TarvoLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, TarvoLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package, int index, TarvoLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package, const char* option, int index,
                      TarvoLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package);
    int (*version_get)(void* user, const char* package, int index, TarvoLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package, const char* version);
    int (*enable)(void* user, const char* package, int on);
    int (*select)(void* user, const char* package, const char* version);
    int (*set_option)(void* user, const char* package, const char* option, const char* value);
    int (*commit)(void* user, const char* disc_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, TarvoLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package, const char* feature, int index,
                              TarvoLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package, const char* feature,
                              const char* option, int index, TarvoLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package, const char* feature, int on);
    int (*feature_set_option)(void* user, const char* package, const char* feature,
                              const char* option, const char* value);
    int (*diagnostic_count)(void* user, const char* package, const char* feature);
    int (*diagnostic_get)(void* user, const char* package, const char* feature, int index,
                          TarvoLauncherCModDiagnostic* out);
    const char* package_extension; /* null or empty: ".vudiva" */
    const char* package_filter;    /* null or empty: "Brantovex mod package (.vudiva)" */
    int (*commit_netplay)(void* user, const char* disc_path, const void* lobby_mods);
    int (*feature_resource_count)(void* user, const char* package, const char* feature);
    int (*feature_resource_get)(void* user, const char* package, const char* feature, int index,
                                TarvoLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package, const char* feature,
                                     const char* resource, const char* path);
    int (*load_failure_count)(void* user);
    int (*load_failure_get)(void* user, int index, TarvoLauncherCModDiagnostic* out);
    int32_t hide_hidden_features; /* non-zero: hidden features are concealed */
};

#ifdef __cplusplus
}
#endif

#endif
