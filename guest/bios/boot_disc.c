/* Booting from the disc: SYSTEM.CNF names the executable, its argument,
 * the number of threads and events and the stack. Keys start a line (after
 * optional blanks) and are followed by optional blanks, '=', optional blanks
 * and the value; lines may end in CR LF or LF alone. */
#include "cdrom.h"

#define BOOT_ARGUMENT_MAX 127
#define BOOT_PATH_MAX 63

struct boot_conf {
    char path[BOOT_PATH_MAX + 1];
    u32 tcbs, events, stack;
};

int todigit(int c);

static int is_blank(char c) { return c == ' ' || c == '\t'; }
static int is_line_end(char c) { return c == '\r' || c == '\n' || c == 0; }

/* The value of `key` in the text, or NULL when no line sets it. */
static const char *value_of(const char *text, const char *key)
{
    u32 n = strlen(key);
    for (const char *line = text; *line;) {
        const char *p = line;
        while (is_blank(*p)) p++;
        if (!strncmp(p, key, n)) {
            p += n;
            while (is_blank(*p)) p++;
            if (*p == '=') {
                p++;
                while (is_blank(*p)) p++;
                return p;
            }
        }
        while (!is_line_end(*line)) line++;
        while (*line == '\r' || *line == '\n') line++;
    }
    return NULL;
}

static u32 hex_value(const char *text, const char *key, u32 fallback)
{
    const char *p = value_of(text, key);
    if (!p) return fallback;
    u32 v = 0;
    int digits = 0;
    for (;; p++, digits++) {
        int d = todigit(*p);
        if (d < 0 || d > 15) break;
        v = v << 4 | (u32)d;
    }
    return digits ? v : fallback;
}

/* BOOT = path [argument]: the path into conf, the argument to 0x180. */
static void boot_line(const char *text, struct boot_conf *conf)
{
    char *arg = (char *)(0x80000000u + LOW_BOOT_ARGUMENT);
    const char *p = value_of(text, "BOOT");
    arg[0] = 0;
    if (!p) return;
    u32 n = 0;
    while (!is_blank(*p) && !is_line_end(*p) && n < BOOT_PATH_MAX) conf->path[n++] = *p++;
    conf->path[n] = 0;
    while (is_blank(*p)) p++;
    n = 0;
    while (!is_line_end(*p) && n < BOOT_ARGUMENT_MAX) arg[n++] = *p++;
    arg[n] = 0;
}

int boot_from_disc(void)
{
    if (!cdrom_reset()) return 0;
    struct boot_conf conf;
    strcpy(conf.path, "cdrom:PSX.EXE;1");
    char text[CD_SECTOR + 1];
    int fd = open("cdrom:\\SYSTEM.CNF;1", 1);
    int size = fd >= 0 ? read(fd, text, CD_SECTOR) : -1;
    if (fd >= 0) close(fd);
    text[size > 0 ? size : 0] = 0;
    boot_line(text, &conf);
    conf.tcbs = hex_value(text, "TCB", DEFAULT_TCB_COUNT);
    conf.events = hex_value(text, "EVENT", DEFAULT_EVENT_COUNT);
    conf.stack = hex_value(text, "STACK", DEFAULT_STACK);
    printf("openbios: booting %s (TCB %x EVENT %x STACK %08x)\n", conf.path, conf.tcbs,
           conf.events, conf.stack);
    if (!SetConf(conf.events, conf.tcbs, conf.stack)) {
        printf("openbios: SYSTEM.CNF asks for more control blocks than fit, using %x/%x\n",
               DEFAULT_TCB_COUNT, DEFAULT_EVENT_COUNT);
        SetConf(DEFAULT_EVENT_COUNT, DEFAULT_TCB_COUNT, conf.stack);
    }
    cd_events_open();
    return boot_executable(conf.path, conf.stack);
}
