// Fakes of what vertex decoding and precise native-wide triangles ask of
// their neighbours: the GPU's packet state, the widescreen geometry and
// roles, precision geometry, the backend table and the OpenGL renderer's
// projected triangles. Each answers what the test sets and records what it
// is handed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "render/gl/gl_projected.h"

struct WsVertexFake {
    uint32_t ram_word = 0;             // what every guest read answers
    int host_marker = 0;               // ws_host_arena_marker's answer
    uint32_t host_marker_address = 0;  // and the address it was asked
    // Widescreen geometry and the packet's role.
    int native_43 = 0;
    int wide_active = 1;
    int32_t offset = 53;
    bool world = false;
    // Backend and renderer.
    int backend = 1;
    int projective = 1;
    // Precision geometry, by guest address of the vertex word.
    int geometry = 0;
    int tracking = 1;
    std::map<uint32_t, std::pair<int32_t, int32_t>> loaded;   // 16.16 x, y
    std::map<uint32_t, std::pair<int32_t, int32_t>> precise;  // pgxp_get_precise_vertex
    std::map<uint32_t, std::array<float, 4>> projection;
    // What was handed over.
    std::vector<std::array<int32_t, 7>> precise_triangles;  // on, x0, y0, x1, y1, x2, y2
    std::vector<int> recoveries, noted_triangles;
    struct Projected {
        GlProjectedVertex v[3];
        int page, clut_x, clut_y, raw, blend, perspective;
    };
    std::vector<Projected> projected;
};

extern WsVertexFake g_ws_vertex_fake;

// Resets the fake and the GPU packet state: no packet, no correction.
void ws_vertex_fake_reset();
