# Game-side routines whose instructions the runner's widescreen-site test
# lists in its game.toml (tests/guest/wide_sites.py reads these symbols).
    .set noreorder
    .text

# u32 draw_test(s32 distance, s32* seen): 1 when an object at that distance
# is drawn (closer than 2000); stores the distance the compare saw. The
# compare is a draw-distance clamp site.
    .globl draw_test
    .globl clamp_site
draw_test:
clamp_site:
    slti $v0, $a0, 2000
    jr $ra
    sw $a0, 0($a1)

# void store_x(s32 x, u16* out): a backdrop layer's x store (a backdrop site).
    .globl store_x
    .globl backdrop_site
store_x:
backdrop_site:
    sh $a0, 0($a1)
    jr $ra
    nop

# u32 cone_test(s32 cosine, u32 object, s32 x, s32 z): 1 culls the object
# (its cosine to the camera's forward below 724); an aspect-cone site with
# the object in a1 and its position in a2 (x), a3 (z) and zero (y).
    .globl cone_test
    .globl cone_site
cone_test:
cone_site:
    slti $v0, $a0, 724
    jr $ra
    nop

# The camera's forward vector: x, z, y in Q12, straight along z.
    .data
    .globl cone_forward
    .p2align 2
cone_forward:
    .half 0, 4096, 0, 0
