# The ways load_in_flight.c enters its overlay with a load in flight. Each
# passes a1 (given), a2 = &words[2] and a3 = 0 (the overlay calls nothing).
    .set noreorder
    .text

    .macro enter_with a1_value
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    li      $a1, \a1_value
    la      $a2, words + 8
    move    $a3, $zero
    .endm

    .macro leave
    lw      $ra, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 24
    .endm

# int call_loading_a0(void): a0 loaded from words[0] in the call's delay
# slot; the overlay reads a0 early.
    .globl  call_loading_a0
call_loading_a0:
    enter_with 7
    la      $t0, words
    li      $t9, OVERLAY_ADDRESS
    jalr    $t9
    lw      $a0, 0($t0)
    leave

# int call_loading_t1(int a0): t1 loaded in the delay slot, never read.
    .globl  call_loading_t1
call_loading_t1:
    enter_with 7
    la      $t0, words + 4
    li      $t9, OVERLAY_ADDRESS
    jalr    $t9
    lw      $t1, 0($t0)
    leave

# int jump_loading_a0(void): a tail jump to the overlay with a0 loaded in
# its delay slot; the overlay returns straight here.
    .globl  jump_loading_a0
jump_loading_a0:
    enter_with 9
    jal     1f
    nop
    leave
1:  la      $t0, words + 4
    li      $t9, OVERLAY_ADDRESS
    jr      $t9
    lw      $a0, 0($t0)

# int returns_loading(void): called by the overlay, returns with the load
# in the delay slot of its return still in flight.
    .globl  returns_loading
returns_loading:
    la      $t0, words
    jr      $ra
    lw      $v0, 8($t0)
