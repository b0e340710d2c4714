# Reset at 0xBFC00000: memory control, cache control, a stack, then the
# start-up in rom_boot.c. Exceptions while BEV is set stop at 0xBFC00180.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        j       rom_reset
        nop

# Where the kernel and the shell lie in this ROM (KSEG1 addresses of their
# first and end bytes), for tools that take them from the image itself.
        .org    0x100
rom_image_map:
        .ascii  "BXROMMAP"
        .word   kernel_image, kernel_image_end, shell_image, shell_image_end

        .org    0x180
rom_bev_exception:
        b       rom_bev_exception
        nop

        .org    0x200
rom_reset:
        lui     $t0, 0x1F80
        li      $t1, 0x1F000000
        sw      $t1, 0x1000($t0)        # expansion 1 base
        li      $t1, 0x1F802000
        sw      $t1, 0x1004($t0)        # expansion 2 base
        li      $t1, 0x0013243F
        sw      $t1, 0x1008($t0)        # expansion 1 delay/size
        li      $t1, 0x00003022
        sw      $t1, 0x100C($t0)        # expansion 3 delay/size
        li      $t1, 0x0013243F
        sw      $t1, 0x1010($t0)        # BIOS ROM delay/size
        li      $t1, 0x200931E1
        sw      $t1, 0x1014($t0)        # SPU delay/size
        li      $t1, 0x00020843
        sw      $t1, 0x1018($t0)        # CD-ROM delay/size
        li      $t1, 0x00070777
        sw      $t1, 0x101C($t0)        # expansion 2 delay/size
        li      $t1, 0x00031125
        sw      $t1, 0x1020($t0)        # common delay
        li      $t1, 0x00000B88
        sw      $t1, 0x1060($t0)        # RAM size: 2 MiB
        lui     $t0, 0xFFFE
        li      $t1, 0x0001E988
        sw      $t1, 0x130($t0)         # cache control
        lui     $t1, 0x0040
        mtc0    $t1, $12                # SR: BEV, interrupts off
        mtc0    $zero, $13
        li      $sp, 0x801FFF00
        jal     rom_main
        nop
1:      b       1b
        nop

# Helpers for rom_boot.c: FlushCache through the A vector, and the status
# register once the kernel's vector is in place.
        .text
        .globl  rom_flush_cache
rom_flush_cache:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x44

        .globl  rom_set_sr
rom_set_sr:
        mtc0    $a0, $12
        jr      $ra
        nop
