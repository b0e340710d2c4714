/* What the MDEC's source files share: the state record and the decoding
 * kernels. Not part of the module's interface. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_MDEC_INTERNAL_H
#define BRANTOVEX_RUNTIME_DEVICES_MDEC_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

namespace mdec_detail {

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t* input_buffer;
    uint32_t input_capacity;
    uint8_t* output_buffer;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_capacity;
    uint8_t luma_quant[64];
    uint8_t chroma_quant[64];
    int16_t scale_table[64]; /* transposed, each entry already >> 3 */
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
};

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;

constexpr int64_t kNeverDecoded = -1000;
constexpr uint32_t kInputStartHalfwords = 256;
constexpr uint32_t kOutputStartBytes = 4096;

/* Sets g_mdec_dma_out_words from the output's size and read position. */
void note_output(void);

/* Grow a buffer by doubling (from its capacity, or the start size when it
 * has none) until it holds `needed` elements; 0 when allocation fails. */
int grow_input(uint32_t needed);
int grow_output(uint32_t needed);

/* Entry k: 8 x column + row of the k-th position of the zig-zag scan. */
extern const uint8_t zigzag_to_linear[64];

/* The decode command, on the parameters received. */
void execute_decode(void);

/* Run-length decode one block from in[*pos..end) into coef (held column
 * by column, 64 entries, cleared first). */
void decode_rle_block(const uint16_t* in, uint32_t* pos, uint32_t end, const uint8_t* table,
                      int16_t* coef);

/* out[8y + x] = the block's samples, -128..127. coef is column by column;
 * table is the stored (transposed, pre-shifted) scale table. */
typedef void (*IdctFn)(const int16_t* coef, const int16_t* table, int8_t* out);
void idct_reference(const int16_t* coef, const int16_t* table, int8_t* out);
void idct_fast(const int16_t* coef, const int16_t* table, int8_t* out);

/* One colour pixel: luma and chroma -128..127; rgb receives the unsigned
 * bytes c (0..255) of each component. */
void color_pixel(int y, int cr, int cb, uint8_t rgb[3]);

/* The layout of colour macroblocks: 24-bit (R, G, B bytes) or 15-bit
 * (little-endian half-words), signed or unsigned parts, bit 15 set or not. */
struct ColourFormat {
    uint8_t depth24;
    uint8_t is_signed;
    uint8_t bit15;
};

/* One macroblock of 16 x 16 pixels, row by row, into `out` (768 bytes at
 * 24 bits, 512 at 15). blk: Cr, Cb, then Y top left, top right, bottom
 * left, bottom right, each 8 x 8 samples -128..127 row by row. */
typedef void (*ColourMacroblockFn)(const int8_t (*blk)[64], ColourFormat f, uint8_t* out);
void colour_macroblock_reference(const int8_t (*blk)[64], ColourFormat f, uint8_t* out);
void colour_macroblock_fast(const int8_t (*blk)[64], ColourFormat f, uint8_t* out);

/* The start-up self-check of the fast kernels against the plain ones.
 * Returns 1 when they agree; otherwise 0 with the failed check in `why`. */
int self_check_idct(IdctFn fast, char* why, size_t why_size);
int self_check_color(ColourMacroblockFn fast, char* why, size_t why_size);
/* Both checks; halts the program naming the failed one. */
void run_self_check(IdctFn fast_idct, ColourMacroblockFn fast_colour);

}  // namespace mdec_detail

#endif
