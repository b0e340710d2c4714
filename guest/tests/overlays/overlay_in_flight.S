# An overlay entered with a load still in flight, at its entry and where a
# call returns to it. Returns a0 + a1 + the word at a2 + what the routine at
# a3 returns (a3 0: nothing is called).
    .set noreorder
    .section .text.start, "ax"
    .globl overlay_entry
overlay_entry:
    lw      $t0, 0($a2)         # the caller's load may still be in flight
    addu    $v0, $a0, $a1
    beqz    $a3, 1f
    addu    $v0, $v0, $t0
    addiu   $sp, $sp, -16
    sw      $ra, 12($sp)
    sw      $v0, 8($sp)
    jalr    $a3                 # returns with its own load in flight
    nop
    lw      $t0, 0($a2)         # the return point: a load first
    lw      $t1, 8($sp)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    lw      $ra, 12($sp)
    addiu   $sp, $sp, 16
1:  jr      $ra
    nop
