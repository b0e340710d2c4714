/* ISO 9660 on the CD-ROM: paths are walked through the directory records
 * from the primary volume descriptor's root; files are contiguous runs of
 * 2048-byte blocks. Every length and offset read from the disc is bounded
 * by the sector it lies in before it is used. */
#include "cdrom.h"
#include "memcard_fs.h"

#define PVD_LBA 16
#define PVD_ROOT_RECORD 0x9C
#define DIR_FLAG_DIRECTORY 0x02
/* One directory of an 8.3 disc spans a few blocks at most. */
#define MAX_DIR_BLOCKS 16
/* Marks an FCB as a CD-ROM file; this kernel keeps no device blocks. */
#define DEVICE_CDROM 0xCD

static u8 sector[CD_SECTOR];

static u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

const char *cdrom_parse_name(const char *name)
{
    if (!name || strncmp(name, "cdrom", 5)) return NULL;
    name += 5;
    if (*name >= '0' && *name <= '9') name++;
    return *name == ':' ? name + 1 : NULL;
}

/* Compares a directory record's name with one path component: without
 * regard to case, and ";1" may be left out on either side. */
static int name_matches(const u8 *rec_name, u32 rec_len, const char *part, u32 part_len)
{
    u32 i = 0;
    while (i < rec_len && i < part_len && toupper(rec_name[i]) == toupper((u8)part[i])) i++;
    int rec_end = i == rec_len || rec_name[i] == ';';
    int part_end = i == part_len || part[i] == ';';
    return rec_end && part_end;
}

/* Looks for `part` in the directory at lba (size bytes). */
static int find_in_directory(u32 lba, u32 size, const char *part, u32 part_len,
                             struct cd_file *out, u8 *flags)
{
    u32 blocks = (size + CD_SECTOR - 1) / CD_SECTOR;
    if (blocks > MAX_DIR_BLOCKS) blocks = MAX_DIR_BLOCKS;
    for (u32 b = 0; b < blocks; b++) {
        if (cdrom_read_sectors(lba + b, 1, sector)) return EIO;
        for (u32 at = 0; at + 33 <= CD_SECTOR;) {
            const u8 *rec = sector + at;
            u32 len = rec[0], name_len = rec[0x20];
            if (len == 0) break; /* the rest of this block is empty */
            if (len < 33 || at + len > CD_SECTOR || 33 + name_len > len) return EIO;
            if (name_len && name_matches(rec + 0x21, name_len, part, part_len)) {
                out->lba = le32(rec + 2);
                out->size = le32(rec + 10);
                *flags = rec[0x19];
                return 0;
            }
            at += len;
        }
    }
    return ENOENT;
}

/* The directory set by cd (B(40h)); lba 0 = the root. */
static struct cd_file current_dir;

/* Walks a path from the root (leading backslash, or no directory set) or
 * from the current directory to a file or, with want_dir, a directory. */
static int walk(const char *path, struct cd_file *out, int want_dir)
{
    if (cdrom_read_sectors(PVD_LBA, 1, sector)) return EIO;
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5)) return EIO;
    struct cd_file cur = {le32(sector + PVD_ROOT_RECORD + 2), le32(sector + PVD_ROOT_RECORD + 10)};
    if (*path != '\\' && *path != '/' && current_dir.lba) cur = current_dir;
    u8 flags = DIR_FLAG_DIRECTORY;
    for (;;) {
        while (*path == '\\' || *path == '/') path++;
        if (!*path) break;
        if (!(flags & DIR_FLAG_DIRECTORY)) return ENOENT;
        u32 n = 0;
        while (path[n] && path[n] != '\\' && path[n] != '/') n++;
        int err = find_in_directory(cur.lba, cur.size, path, n, &cur, &flags);
        if (err) return err;
        path += n;
    }
    if (!(flags & DIR_FLAG_DIRECTORY) != !want_dir) return ENOENT;
    *out = cur;
    return 0;
}

int cdrom_find(const char *path, struct cd_file *out) { return walk(path, out, 0); }

int cdrom_cd(const char *path)
{
    struct cd_file dir;
    int err = walk(path, &dir, 1);
    if (!err) current_dir = dir;
    return err;
}

int cdrom_open(struct fcb *f, const char *path)
{
    struct cd_file file;
    int err = cdrom_find(path, &file);
    if (err) return err;
    f->port = 0;
    f->pos = 0;
    f->size = file.size;
    f->first_block = file.lba;
    f->flags = 0x14;
    f->dcb = DEVICE_CDROM;
    f->error = 0;
    return 0;
}

int cdrom_is_file(const struct fcb *f) { return f->dcb == DEVICE_CDROM; }

/* Whole blocks go straight to dst; a partial first or last block passes
 * through the sector buffer. */
int cdrom_transfer(struct fcb *f, u8 *dst, int length)
{
    if (length < 0) {
        f->error = EINVAL;
        return -1;
    }
    if (f->pos >= f->size) return 0;
    if ((u32)length > f->size - f->pos) length = (int)(f->size - f->pos);
    int done = 0;
    while (done < length) {
        u32 block = f->first_block + f->pos / CD_SECTOR, skip = f->pos % CD_SECTOR;
        u32 want = (u32)(length - done);
        int r;
        u32 n;
        if (skip == 0 && want >= CD_SECTOR) {
            u32 count = want / CD_SECTOR;
            n = count * CD_SECTOR;
            r = cdrom_read_sectors(block, count, dst + done);
        } else {
            n = CD_SECTOR - skip < want ? CD_SECTOR - skip : want;
            r = cdrom_read_sectors(block, 1, sector);
            if (!r) memcpy(dst + done, sector + skip, n);
        }
        if (r) {
            f->error = EIO;
            return -1;
        }
        done += (int)n;
        f->pos += n;
    }
    return done;
}

/* B(42h) for "cdrom:": the named file itself (no wildcards). */
struct direntry *cdrom_firstfile(const char *path, struct direntry *entry)
{
    struct cd_file file;
    int err = cdrom_find(path, &file);
    if (err) {
        set_errno(err);
        return NULL;
    }
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') base = p + 1;
    memset(entry, 0, sizeof *entry);
    strncpy(entry->name, base, sizeof entry->name - 1);
    entry->size = file.size;
    entry->head = file.lba;
    return entry;
}
