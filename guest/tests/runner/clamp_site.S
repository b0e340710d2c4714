# The game-side draw-distance test the runner's clamp test names in its
# game.toml: u32 draw_test(s32 distance, s32* seen) answers 1 when an object
# at that distance is drawn (closer than 2000) and stores the distance the
# compare saw.
    .set noreorder
    .text
    .globl draw_test
    .globl clamp_site
draw_test:
clamp_site:
    slti $v0, $a0, 2000
    jr $ra
    sw $a0, 0($a1)
