/* Files: 16 handles in the file control blocks (table at 0x140); fd 0 and 1
 * are the TTY; "buXY:" names files on memory cards (slot X), "cdrom:" files
 * on the disc (read only). */
#include "cdrom.h"
#include "kernel.h"
#include "memcard_fs.h"

static int errno_;

void set_errno(int err) { errno_ = err; }
int _get_errno(void) { return errno_; }

void files_init(void)
{
    memset(file_table, 0, sizeof file_table);
    for (int i = 0; i < 16; i++) file_table[i].index = i;
    file_table[0].mode = 1; /* stdin */
    file_table[1].mode = 2; /* stdout */
    errno_ = 0;
}

static struct fcb *fcb_of(int fd)
{
    if (fd < 0 || fd >= 16 || !file_table[fd].mode) {
        errno_ = EBADF;
        return NULL;
    }
    return &file_table[fd];
}

int _get_error(int fd)
{
    struct fcb *f = fcb_of(fd);
    return f ? (int)f->error : EBADF;
}

int open(const char *name, u32 mode)
{
    int port = 0;
    const char *cd_file = cdrom_parse_name(name);
    const char *file = cd_file ? NULL : memcard_parse_name(name, &port);
    if (!file && !cd_file) {
        errno_ = ENODEV;
        return -1;
    }
    int fd = 2;
    while (fd < 16 && file_table[fd].mode) fd++;
    if (fd == 16) {
        errno_ = EMFILE;
        return -1;
    }
    struct fcb *f = &file_table[fd];
    int err = cd_file ? (mode & 2 ? EINVAL : cdrom_open(f, cd_file))
                      : memcard_open(f, port, file, mode);
    if (err) {
        errno_ = err;
        memset(f, 0, sizeof *f);
        f->index = fd;
        return -1;
    }
    f->mode = mode ? mode : 1;
    f->index = fd;
    return fd;
}

int close(int fd)
{
    struct fcb *f = fcb_of(fd);
    if (!f) return -1;
    if (fd > 1) {
        memset(f, 0, sizeof *f);
        f->index = fd;
    }
    return fd;
}

int lseek(int fd, int offset, int whence)
{
    struct fcb *f = fcb_of(fd);
    if (!f) return -1;
    int pos = whence == 0 ? offset : whence == 1 ? (int)f->pos + offset : -1;
    /* Disc reads take any position; card files move in 128-byte frames. */
    if (pos < 0 || (!cdrom_is_file(f) && (pos & 0x7F))) {
        errno_ = f->error = EINVAL;
        return -1;
    }
    f->pos = pos;
    return pos;
}

int read(int fd, void *dst, int length)
{
    struct fcb *f = fcb_of(fd);
    if (!f) return -1;
    if (fd <= 1) return 0;
    int r = cdrom_is_file(f) ? cdrom_transfer(f, dst, length) : memcard_transfer(f, dst, length, 0);
    if (r < 0) errno_ = f->error;
    return r;
}

int write(int fd, const void *src, int length)
{
    struct fcb *f = fcb_of(fd);
    if (!f || length < 0) return -1;
    if (fd <= 1) {
        for (int i = 0; i < length; i++) tty_raw_putchar(((const u8 *)src)[i]);
        return length;
    }
    if (cdrom_is_file(f)) {
        errno_ = f->error = EINVAL;
        return -1;
    }
    int r = memcard_transfer(f, (void *)src, length, 1);
    if (r < 0) errno_ = f->error;
    return r;
}

int ioctl(int fd, int cmd, int arg)
{
    (void)cmd;
    (void)arg;
    return fcb_of(fd) && fd <= 1 ? 1 : -1;
}

int isatty(int fd) { return fd == 0 || fd == 1; }

int getc(int fd)
{
    u8 c;
    return read(fd, &c, 1) == 1 ? c : -1;
}

int putc(int c, int fd)
{
    u8 b = (u8)c;
    return write(fd, &b, 1) == 1 ? c : -1;
}

/* B(40h) cd(path): directories exist only on CD-ROM ("cdrom:\\DIR"); later
 * CD-ROM names without a leading backslash start there. 1 or 0. */
int cd(const char *path)
{
    const char *dir = cdrom_parse_name(path);
    if (!dir) {
        errno_ = ENODEV;
        return 0;
    }
    int err = cdrom_cd(dir);
    if (err) errno_ = err;
    return !err;
}

int testdevice(const char *name)
{
    int port;
    return cdrom_parse_name(name) || memcard_parse_name(name, &port) != NULL;
}

/* A(54h) _96_init: the drive answers or not; the kernel's CD-ROM events
 * are opened. A(56h) _96_remove: nothing to undo, the driver keeps no state
 * between calls. */
int _96_init(void)
{
    int ok = cdrom_reset();
    cd_events_open();
    return ok;
}
int _96_remove(void) { return 1; }
