# Call stubs of the BIOS: the table vector in t2, the function number in t1
# (set in the delay slot); ra still points into the caller, so the BIOS
# function returns straight to it.
        .set    noreorder
        .text

        .macro  stub name, vector, number
        .globl  \name
        .type   \name, @function
        .ent    \name
\name:
        li      $t2, \vector
        jr      $t2
        li      $t1, \number
        .end    \name
        .endm

        stub    bios_open, 0xA0, 0x00
        stub    bios_read, 0xA0, 0x02
        stub    bios_write, 0xA0, 0x03
        stub    bios_close, 0xA0, 0x04
        stub    bios_printf, 0xA0, 0x3F
        stub    bios_flush_cache, 0xA0, 0x44
        stub    bios_bu_init, 0xA0, 0x55

        stub    bios_enable_timer_irq, 0xB0, 0x04
        stub    bios_open_event, 0xB0, 0x08
        stub    bios_test_event, 0xB0, 0x0B
        stub    bios_enable_event, 0xB0, 0x0C
        stub    bios_init_pad2, 0xB0, 0x12
        stub    bios_start_pad2, 0xB0, 0x13
        stub    bios_firstfile, 0xB0, 0x42
        stub    bios_init_card2, 0xB0, 0x4A
        stub    bios_start_card2, 0xB0, 0x4B

        stub    bios_enq_int_rp, 0xC0, 0x02
        stub    bios_deq_int_rp, 0xC0, 0x03

# The kernel reads the function number from a0.
        .globl  bios_enter_critical
        .ent    bios_enter_critical
bios_enter_critical:
        li      $a0, 1
        syscall
        jr      $ra
        nop
        .end    bios_enter_critical

        .globl  bios_exit_critical
        .ent    bios_exit_critical
bios_exit_critical:
        li      $a0, 2
        syscall
        jr      $ra
        nop
        .end    bios_exit_critical
