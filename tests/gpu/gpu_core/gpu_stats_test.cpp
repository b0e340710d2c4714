// Counters and the primitive census.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostics/debug_globals.h"
#include "gpu_fixture.h"

namespace {

using Stats = GpuTest;

// Slurps the whole file into one string. A path that can't be opened gives an empty string, so a
// missing dump shows up as a failed comparison.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(Stats, CountersByKind) {
    uint64_t nop0, fill0, draw0, env0, copy0, nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    const uint64_t words0 = gpu_get_gp0_count();
    // Sixteen words in complete commands: nop 1, fill 3, E1 and E7 1 each, polyline 4 with its
    // 0x55555555 terminator, rectangle 2, copy 4. A short command would swallow the next one's
    // words as parameters.
    gp0({0x00000000u, 0x020000FFu, 0, 0x00010010u, 0xE1000000u, 0xE7000000u, 0x480000FFu,
         vertex(0, 0), vertex(1, 1), 0x55555555u, 0x68000000u, 0u, 0x80000000u, 0u, 0u,
         0x00010001u});
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop - nop0, 1u);
    EXPECT_EQ(fill - fill0, 1u);
    EXPECT_EQ(draw - draw0, 2u);  // polyline and rectangle
    EXPECT_EQ(env - env0, 1u);    // E7 is not an environment command
    EXPECT_EQ(copy - copy0, 1u);
    EXPECT_EQ(gpu_get_gp0_count() - words0, 16u);
}

// Kept last in this file: it records the census past its wrap.
TEST_F(Stats, CensusStartsEmptyThenWrapsAndDumps) {
    const std::string path = ::testing::TempDir() + "gpu_census.csv";
    std::remove(path.c_str());
    // The sequence number outlives a single test, so the empty case can be checked only if nothing
    // has been recorded yet in this process. An empty dump returns 0 and creates no file.
    if (gpu_ws_census_seq() == 0) {
        EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), 0);
        EXPECT_FALSE(std::ifstream(path).good());
    }
    gpu_ws_census_set(0);
    const uint64_t off = gpu_ws_census_seq();
    gp0({0x68000000u, vertex(2000, 0)});
    EXPECT_EQ(gpu_ws_census_seq(), off);
    EXPECT_EQ(gpu_ws_census_set(5), 1);

    // The first record of this run is frame 1; 2,097,152 more at frame 2.
    g_gpu_fake_scratch[0x176] = 0xFE;
    g_gpu_fake_scratch[0x177] = 0xFF;  // cam_x -2
    s_frame_count = 1;
    gpu_set_gp0_source(0x80001230u);
    gp0({0x28000000u, vertex(-30, 5), vertex(40, 5), vertex(-30, 9), vertex(40, 9)});
    s_frame_count = 2;
    const uint64_t base = gpu_ws_census_seq();
    // These 2,097,151 rectangles and the one on frame 3 make 2,097,152 records after the quad,
    // just enough to push it out. One fewer would leave it in the ring.
    for (uint32_t i = 0; i < 2097151; i++) {
        gpu_write_gp0(0x68000000u);
        gpu_write_gp0(0x07FF07FFu);  // off screen
    }
    s_frame_count = 3;
    gp0({0x68000000u, vertex(7, 8)});
    EXPECT_EQ(gpu_ws_census_seq() - base, 2097152u);

    // The ring holds the last 2,097,152 records: the frame-1 quad is gone.
    EXPECT_EQ(gpu_ws_census_dump(1, 1, path.c_str()), 0);
    EXPECT_EQ(read_file(path), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
    EXPECT_EQ(gpu_ws_census_dump(3, 3, path.c_str()), 1);
    EXPECT_EQ(read_file(path),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "3,0x80001230,-2,0,7,8,7,7,0,0x68,0\n");
    EXPECT_EQ(gpu_ws_census_dump(0, 5, "/nonexistent-dir/census.csv"), -1);
    std::remove(path.c_str());
}

// The row holds the first vertex as x,y and the extent over all four as xmin,xmax. The high frame
// number, 2147483632 in decimal, keeps other tests' records out of the dump. Recording must
// already be on here, since nothing in this test switches it on.
TEST_F(Stats, CensusRecordsThePolygonExtent) {
    const std::string path = ::testing::TempDir() + "gpu_census_quad.csv";
    s_frame_count = 0x7FFFFFF0;
    gpu_set_gp0_source(0x80004440u);
    gp0({0x28000000u, vertex(-30, 5), vertex(40, 5), vertex(-30, 9), vertex(40, 9)});
    EXPECT_EQ(gpu_ws_census_dump(0x7FFFFFF0, 0x7FFFFFF0, path.c_str()), 1);
    EXPECT_EQ(read_file(path),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "2147483632,0x80004440,0,0,-30,5,-30,40,0,0x28,0\n");
    std::remove(path.c_str());
}

}  // namespace
