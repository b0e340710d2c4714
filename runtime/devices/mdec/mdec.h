/* The MDEC motion-picture decoder. Commands are carried out at once when
 * their last parameter word arrives; the decoded pixels wait in an output
 * buffer for the data port or DMA channel 1. DMA channel 0 feeds it. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_MDEC_H
#define BRANTOVEX_RUNTIME_DEVICES_MDEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reset, clear the event ring and run the start-up self-check (which halts
 * the program, naming the failed check, if the fast kernels misbehave). */
void mdec_init(void);

/* 0x1F801820: command or parameter word; 0x1F801824: control register. */
void mdec_write(uint32_t address, uint32_t value);
/* 0x1F801820: next output word; 0x1F801824: status word. */
uint32_t mdec_read(uint32_t address);

/* The DMA controller's side: channel 0 feeds words in, channel 1 drains. */
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* source, uint32_t count);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count);
int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
/* Words channel 1 can take before the output runs dry (a last partial word
 * counts as one); 0 when none is waiting. */
uint32_t mdec_dma_read_words_left(void);
/* Words channel 0 can give before the MDEC's readiness may change: 0 when it
 * takes none, 1 when the next word starts a command, else the words that
 * complete the current command's parameters. */
uint32_t mdec_dma_write_words_to_command_end(void);

uint32_t mdec_get_decode_count(void);
/* 1 when a colour decode ended within n x 338,688 + 169,344 cycles. */
int mdec_recently_active(int n);
/* Cycles since the last colour decode; -1 when none or the clock is behind. */
int64_t mdec_color_age_cycles(void);

/* Hooks of the DMA controller. */
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

/* Save-state section 15. */
uint32_t mdec_snapshot_bytes(void);
/* The most a section the reader accepts holds: the fixed part, the largest
 * input queue and the largest output buffer. */
uint32_t mdec_snapshot_max_bytes(void);
void mdec_snapshot_write(void* buffer);
int mdec_snapshot_validate(const void* data, size_t size);
int mdec_snapshot_read(const void* data, size_t size);

typedef struct MdecDebugState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_depth;
    uint32_t output_signed;
    uint32_t output_bit15;
    uint32_t busy;
    uint32_t input_full;
    uint32_t enable_dma_in;
    uint32_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
} MdecDebugState;

/* Event kinds: 1 reset, 2 ctrl_write, 3 cmd_begin, 4 cmd_done, 5 decode_done,
 * 6 dma_in_start, 7 dma_in_end, 8 dma_out_start, 9 dma_out_end,
 * 10 output_drained, 11 read_underflow. */
typedef struct MdecTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t value;
    uint32_t command;
    uint32_t input_count;
    uint32_t expected_halfwords;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t underruns;
} MdecTraceEntry;

#define MDEC_TRACE_ENTRIES 4096u

void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t seq_lo, uint64_t seq_hi, MdecTraceEntry* out,
                                uint32_t max);
void mdec_debug_clear(void);

#ifdef __cplusplus
}

// What mdec_dma_read_words_left answers, kept with every change of the
// output so that DMA channel 1 reads it in line at each of its steps.
extern uint32_t g_mdec_dma_out_words;
#endif

#endif
