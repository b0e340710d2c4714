/* Memory-card file system: block 0 holds the directory (frames 1..15
 * describe blocks 1..15), files are chains of 8 KiB blocks. */
#include "memcard_fs.h"

#include "cdrom.h"

/* Maps file names to chains of card blocks and moves file data in 128-byte frames. A name is
   parsed into a port and a file part, the directory is scanned for a first block, and the links
   from there give the blocks that transfer, erase and undelete work on. Directory frames are read
   from the card again for each operation; the only state kept between calls is the search shared
   by firstfile and nextfile. */
#define FRAME 0x80
#define BLOCK 0x2000
#define FRAMES_PER_BLOCK 64
/* The high digit tells used (5) from free (A), the low digit the place in the chain. Erasing
   changes just the high digit, 0x52 to 0xA2, so undelete can reverse it. */
#define STATE_FIRST 0x51
#define STATE_MIDDLE 0x52
#define STATE_LAST 0x53
#define STATE_FREE 0xA0

/* Must be exactly one frame: the fields up to name end at 4 + 4 + 2 + 21 = 0x1F, and pad puts
   checksum at 0x7F. */
struct dir_frame {
    u32 state;
    u32 size;
    /* Number of the following block minus one, or 0xFFFF in the last block. */
    u16 next;
    char name[21];
    u8 pad[0x7F - 0x1F];
    u8 checksum;
};

/* XOR of the first 127 bytes. A freshly formatted free entry has A0, FF and FF set, which gives
   A0. */
static u8 checksum(const u8 *frame)
{
    u8 x = 0;
    for (int i = 0; i < 0x7F; i++) x ^= frame[i];
    return x;
}

/* Block 0 starts the card, so the frame describing block n is simply frame n. Nonzero means the
   read failed. */
static int read_dir(int port, int block, struct dir_frame *d)
{
    return card_read_frame(port, block, (u8 *)d);
}

/* Recomputes the checksum in d first, so callers may change fields without caring about it. */
static int write_dir(int port, int block, struct dir_frame *d)
{
    d->checksum = checksum((const u8 *)d);
    return card_write_frame(port, block, (const u8 *)d);
}

/* "bu10:SAVE" gives port 0x10 and a pointer to "SAVE". The name after the colon may be empty, as
   for format; *port is set only on success. */
const char *memcard_parse_name(const char *name, int *port)
{
    if (!name || name[0] != 'b' || name[1] != 'u') return NULL;
    if ((name[2] != '0' && name[2] != '1') || name[3] < '0' || name[3] > '3' || name[4] != ':')
        return NULL;
    if (name[3] != '0') return NULL; /* multitap slots are not offered */
    *port = (name[2] - '0') << 4;
    return name + 5;
}

static int names_equal(const char *a, const char *b)
{
    for (int i = 0; i < 20; i++) {
        if (a[i] != b[i]) return 0;
        if (!a[i]) return 1;
    }
    return 1;
}

/* `?` matches one character, `*` the rest. */
static int matches(const char *pattern, const char *name)
{
    for (int i = 0; i < 20; i++) {
        if (pattern[i] == '*') return 1;
        /* Once either string ends, they match only if both do: "A?" matches "AB" but not "A". */
        if (!pattern[i] || !name[i]) return pattern[i] == name[i];
        if (pattern[i] != '?' && pattern[i] != name[i]) return 0;
    }
    return 1;
}

/* First block of the file whose first block has that state, 0 when absent,
 * -1 when the card does not answer. */
static int find_in_state(int port, const char *file, u32 state, struct dir_frame *d)
{
    for (int b = 1; b < 16; b++) {
        if (read_dir(port, b, d)) return -1;
        /* On a match d still holds that file's first directory frame, which callers use for its
           size or to write it back. */
        if ((d->state & 0xFF) == state && names_equal(d->name, file)) return b;
    }
    return 0;
}

static int find_file(int port, const char *file, struct dir_frame *d)
{
    return find_in_state(port, file, STATE_FIRST, d);
}

/* The blocks of a file in order; their number, or -1. */
static int chain_of(int port, int first, u8 *blocks)
{
    struct dir_frame d;
    int n = 0;
    /* The limit of 15 keeps a chain that loops back on itself from overrunning blocks. A next of 4
       leads to block 5, and a link outside 1..15 ends the chain. */
    for (int b = first; b >= 1 && b < 16 && n < 15;) {
        if (read_dir(port, b, &d)) return -1;
        blocks[n++] = (u8)b;
        if (d.next == 0xFFFF) break;
        b = d.next + 1;
    }
    return n;
}

/* Finds all the blocks before writing any, so a card with too little room is left unchanged.
   Errors are negative because a positive result is the first block. The caller ensures count is
   1..15. */
static int create_file(int port, const char *file, int count, struct dir_frame *d)
{
    u8 blocks[15];
    int n = 0;
    for (int b = 1; b < 16 && n < count; b++) {
        if (read_dir(port, b, d)) return -EIO;
        /* The mask also accepts A1h..A3h, so blocks of deleted files are reused. */
        if ((d->state & 0xF0) == STATE_FREE) blocks[n++] = (u8)b;
    }
    if (n < count) return -ENOSPC;
    for (int i = 0; i < count; i++) {
        memset(d, 0, sizeof *d);
        d->state = i == 0 ? STATE_FIRST : i + 1 == count ? STATE_LAST : STATE_MIDDLE;
        /* For blocks 2, 5 and 6 the links are 4, 5 and 0xFFFF, with states 51h, 52h and 53h. A
           file of one block is 51h with 0xFFFF. */
        d->next = i + 1 == count ? 0xFFFF : blocks[i + 1] - 1;
        if (i == 0) {
            d->size = (u32)count * BLOCK;
            strncpy(d->name, file, 20);
        }
        if (write_dir(port, blocks[i], d)) return -EIO;
    }
    return blocks[0];
}

/* Returns 0 or a positive error number, and fills f only on success. */
int memcard_open(struct fcb *f, int port, const char *file, u32 mode)
{
    struct dir_frame d;
    if (!file[0] || strlen(file) > 20) return ENOENT;
    int first = find_file(port, file, &d);
    if (first < 0) return EIO;
    if (first > 0 && (mode & 0x200)) return EEXIST;
    if (first == 0) {
        if (!(mode & 0x200)) return ENOENT;
        /* Bit 0x200 asks for creation and the upper half gives the size in blocks: mode 0x00030200
           creates a file of 3 blocks, 24576 bytes. */
        int count = (int)(mode >> 16);
        if (count < 1) count = 1;
        if (count > 15) return ENOSPC;
        first = create_file(port, file, count, &d);
        if (first < 0) return -first;
        /* create_file leaves the last frame it wrote in d, and in a longer file only the first
           frame carries the size. */
        d.size = (u32)count * BLOCK;
    }
    f->port = port;
    f->pos = 0;
    f->size = d.size;
    f->first_block = first;
    f->flags = 0x14;
    f->error = 0;
    return 0;
}

/* Moves whole frames at f->pos and returns the byte count, 0 at the end of the file, or -1 with
   f->error set. After a failure pos stays at the frame that failed. */
int memcard_transfer(struct fcb *f, u8 *buf, int length, int writing)
{
    u8 blocks[15];
    if (length < 0 || (length & (FRAME - 1)) || (f->pos & (FRAME - 1))) {
        f->error = EINVAL;
        return -1;
    }
    if (f->pos >= f->size) return 0;
    if ((u32)length > f->size - f->pos) length = (int)(f->size - f->pos);
    int n = chain_of((int)f->port, (int)f->first_block, blocks);
    if (n < 0) {
        f->error = EIO;
        return -1;
    }
    int done = 0;
    while (done < length) {
        u32 index = f->pos / BLOCK;
        /* The chain can be shorter than the recorded size; the transfer then ends with a short
           count. */
        if (index >= (u32)n) break;
        /* At pos 0x2100 with blocks[1] = 5, index is 1 and the sector is 5 * 64 + 0x100 / 0x80 =
           322. */
        int sector = blocks[index] * FRAMES_PER_BLOCK + (int)(f->pos % BLOCK) / FRAME;
        int r = writing ? card_write_frame((int)f->port, sector, buf + done)
                        : card_read_frame((int)f->port, sector, buf + done);
        if (r) {
            f->error = EIO;
            DeliverEvent(CLASS_CARD_HIGH, SPEC_ERROR);
            return -1;
        }
        done += FRAME;
        f->pos += FRAME;
    }
    DeliverEvent(CLASS_CARD_HIGH, SPEC_END_IO);
    return done;
}

static int find_port;
/* Next directory frame to examine; 16 means the search is finished. There is one search at a time,
   and a new firstfile replaces it. */
static int find_block;
static char find_pattern[21];

static struct direntry *find_next(struct direntry *entry)
{
    struct dir_frame d;
    for (; find_block < 16; find_block++) {
        if (read_dir(find_port, find_block, &d)) return NULL;
        if ((d.state & 0xFF) != STATE_FIRST || !matches(find_pattern, d.name)) continue;
        memset(entry, 0, sizeof *entry);
        memcpy(entry->name, d.name, 20);
        entry->name[19] = 0;
        entry->attr = 0x50;
        entry->size = d.size;
        /* The increment happens here because returning skips the loop's own, and nextfile would
           otherwise find the same file again. */
        entry->head = find_block++;
        return entry;
    }
    return NULL;
}

/* B(42h) firstfile(pattern, entry) */
struct direntry *firstfile(const char *pattern, struct direntry *entry)
{
    const char *cd_path = cdrom_parse_name(pattern);
    if (cd_path && entry) {
        find_block = 16; /* nextfile: no more */
        return cdrom_firstfile(cd_path, entry);
    }
    const char *file = memcard_parse_name(pattern, &find_port);
    if (!file || !entry) {
        set_errno(ENODEV);
        return NULL;
    }
    strncpy(find_pattern, file[0] ? file : "*", 20);
    /* strncpy adds no terminator when the pattern fills all 20 characters. */
    find_pattern[20] = 0;
    find_block = 1;
    return find_next(entry);
}

/* B(43h) nextfile(entry) */
struct direntry *nextfile(struct direntry *entry) { return entry ? find_next(entry) : NULL; }

/* B(45h) erase(name): the file's blocks become deleted (A1h..A3h). */
int erase(const char *name)
{
    int port;
    struct dir_frame d;
    u8 blocks[15];
    const char *file = memcard_parse_name(name, &port);
    if (!file) return 0;
    int first = find_file(port, file, &d);
    if (first <= 0) {
        set_errno(first < 0 ? EIO : ENOENT);
        return 0;
    }
    int n = chain_of(port, first, blocks);
    for (int i = 0; i < n; i++) {
        if (read_dir(port, blocks[i], &d)) return 0;
        /* Name, size and link stay in the frame, which is what undelete relies on. */
        d.state = (d.state & 0x0F) | STATE_FREE;
        if (write_dir(port, blocks[i], &d)) return 0;
    }
    return 1;
}

/* B(41h) format(device): an empty directory. */
int format(const char *device)
{
    int port;
    u8 frame[FRAME];
    if (!memcard_parse_name(device, &port)) return 0;
    for (int s = 0; s < FRAMES_PER_BLOCK; s++) {
        memset(frame, 0, sizeof frame);
        if (s == 0 || s == 63) {
            frame[0] = 'M';
            frame[1] = 'C';
        } else if (s < 16) {
            struct dir_frame *d = (struct dir_frame *)frame;
            d->state = STATE_FREE;
            d->next = 0xFFFF;
        } else if (s < 36) {
            frame[0] = frame[1] = frame[2] = frame[3] = 0xFF;
        } else if (s >= 56) {
            memset(frame, 0xFF, sizeof frame);
        }
        /* Frames 56..62 stay entirely FFh without a checksum; frames 36..55 are all zero, so
           theirs would be 0 anyway. */
        if (s < 36 || s == 63) frame[0x7F] = checksum(frame);
        if (card_write_frame(port, s, frame)) return 0;
    }
    return 1;
}

/* B(44h) rename(old, new): both names on the same card; the new one must
 * not exist yet. 1 or 0. */
int rename(const char *old_name, const char *new_name)
{
    int port, new_port;
    struct dir_frame d;
    const char *file = memcard_parse_name(old_name, &port);
    const char *to = memcard_parse_name(new_name, &new_port);
    if (!file || !to) {
        set_errno(ENODEV);
        return 0;
    }
    if (port != new_port) {
        set_errno(EXDEV);
        return 0;
    }
    /* The new name is looked up first because the second search must leave the old file's frame in
       d for the write below. Renaming a file to its own name therefore gives EEXIST. */
    int exists = find_file(port, to, &d);
    if (exists != 0) {
        set_errno(exists < 0 ? EIO : EEXIST);
        return 0;
    }
    int first = find_file(port, file, &d);
    if (first <= 0) {
        set_errno(first < 0 ? EIO : ENOENT);
        return 0;
    }
    memset(d.name, 0, sizeof d.name);
    strncpy(d.name, to, 20);
    /* Only the first block's frame carries the name, so one write completes the rename. */
    if (write_dir(port, first, &d)) {
        set_errno(EIO);
        return 0;
    }
    return 1;
}

/* B(46h) undelete(name): a deleted file whose blocks are all still
 * deleted (no new file took one) is restored. 1 or 0. */
int undelete(const char *name)
{
    int port;
    struct dir_frame d;
    u8 blocks[15];
    const char *file = memcard_parse_name(name, &port);
    if (!file) {
        set_errno(ENODEV);
        return 0;
    }
    int first = find_in_state(port, file, STATE_FREE | (STATE_FIRST & 0x0F), &d);
    /* A failed search passes its 0 or -1 on as n, so one check covers both steps. */
    int n = first > 0 ? chain_of(port, first, blocks) : first;
    if (n <= 0) {
        set_errno(n < 0 ? EIO : ENOENT);
        return 0;
    }
    /* Checks the whole chain before changing anything. With three blocks the states must be A1h,
       A2h and A3h; a block taken by a new file no longer fits. */
    for (int i = 0; i < n; i++) {
        if (read_dir(port, blocks[i], &d)) return 0;
        u32 want = STATE_FREE | (i == 0 ? 1 : i + 1 == n ? 3 : 2);
        if ((d.state & 0xFF) != want) {
            set_errno(ENOENT);
            return 0;
        }
    }
    for (int i = 0; i < n; i++) {
        if (read_dir(port, blocks[i], &d)) return 0;
        d.state = (d.state & 0x0F) | (STATE_FIRST & 0xF0);
        if (write_dir(port, blocks[i], &d)) return 0;
    }
    return 1;
}
