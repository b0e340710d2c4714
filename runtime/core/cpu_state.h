/* The guest R3000 context that every translated routine and every runtime
 * entry takes. There is exactly one, owned by the program entry. Plain C:
 * generated code includes it. */
#ifndef BRANTOVEX_RUNTIME_CORE_CPU_STATE_H
#define BRANTOVEX_RUNTIME_CORE_CPU_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*psx_read_fn)(uint32_t address);
typedef void (*psx_write_fn)(uint32_t address, uint32_t value);

enum {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};

/* Register index 32 stands for "no register" in the load-delay model. */
#define PSX_NO_REG 32u
#define PSX_RESET_PC 0xBFC00000u
#define PSX_SR_BEV 0x00400000u

typedef struct CPUState {
    /* Registers, contiguous and in this order: the CPU section of save states. */
    uint32_t gpr[32];
    uint32_t pc; /* resume address; 0 = start of the routine entered */
    uint32_t hi, lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];

    /* Bus callbacks; narrow reads return their value in the low bits. */
    psx_read_fn read32;
    psx_write_fn write32;
    psx_read_fn read16;
    psx_write_fn write16;
    psx_read_fn read8;
    psx_write_fn write8;

    /* Cycle stamps at which HI/LO and the GTE results become available. */
    uint64_t muldiv_ready;
    uint64_t gte_ready;

    /* Load-overlap credit: slots 0-31 for r0-r31, slot 32 for "no register". */
    uint8_t load_credit[33];
    uint8_t credit_slot;
    uint8_t last_load_slot;
    uint8_t pending_load_reg;
    uint32_t pending_load_wait;
    /* Cycles the latest MFC2/CFC2 waited for a busy GTE. */
    uint32_t last_gte_stall;
} CPUState;

/* Size of the register block saved as the CPU section: gpr through gte_ctrl. */
#define PSX_CPU_SECTION_BYTES ((32 + 3 + 32 + 32 + 32) * 4)

#ifdef __cplusplus
static_assert(offsetof(CPUState, gte_ctrl) + sizeof(uint32_t) * 32 == PSX_CPU_SECTION_BYTES,
              "the register block must stay contiguous");
#else
_Static_assert(offsetof(CPUState, gte_ctrl) + sizeof(uint32_t) * 32 == PSX_CPU_SECTION_BYTES,
               "the register block must stay contiguous");
#endif

#ifdef __cplusplus
}
#endif

#endif
