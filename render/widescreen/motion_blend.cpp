// Blending two guest values part-way: rotations along the shortest arc
// between their orientations (slerp of unit quaternions), translations and
// vectors linearly, angles along the short way round.
#include <algorithm>
#include <cmath>

#include "render/widescreen/motion_blend.h"

namespace {

// Computes in-between values from two given ones and keeps no state between calls.
// motion_blend_entry picks the rule by entry type; rotations go through blend_rotation, which
// checks both inputs, turns the Q12 rows into quaternions, mixes them and turns the result back. A
// rotation pair that is too far apart yields the later value instead of a mix.
// motion_rotation_angle uses the same check and half-angle step, so a caller can judge a pair by
// the same measure before blending it.
constexpr double kOne = 4096.0;
constexpr double kPi = 3.14159265358979323846;

struct Quat {
    double w, x, y, z;
};

// Allows 4 % of error, since Q12 rows are rounded: 163.84 is 0.04 * 4096 for a row's length, and
// 671088.64 is 0.04 * 4096 * 4096 for the dot product of two rows.
bool orthonormal(const int16_t r[3][3]) {
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(double(r[i][0]) * r[i][0] + double(r[i][1]) * r[i][1] +
                                     double(r[i][2]) * r[i][2]);
        if (std::fabs(len - kOne) > 163.84) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double dot =
                double(r[i][0]) * r[j][0] + double(r[i][1]) * r[j][1] + double(r[i][2]) * r[j][2];
            if (std::fabs(dot) > 671088.64) return false;
        }
    return true;
}

// Each branch takes the root for a component that is well away from zero, because the others are
// divided by it. A half turn about x has the diagonal 1, -1, -1 and trace -1; the second branch
// gets s = 4 and the quaternion (0, 1, 0, 0), where the first would have divided by zero.
Quat to_quat(const int16_t r[3][3]) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] / kOne;
    Quat q;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    // Rounded matrix entries give a length slightly off 1, which would distort the dot product and
    // the angle taken from it.
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

// The clamp comes before the narrowing, so an entry beyond the 16-bit range saturates instead of
// wrapping to the other sign.
int16_t clamp16(double v) { return int16_t(std::lround(std::clamp(v, -32768.0, 32767.0))); }

void from_quat(const Quat& q, int16_t out[3][3]) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = clamp16(m[i][j] * kOne);
}

// The half angle between two orientations and the second quaternion on the
// first one's side.
double half_angle(const int16_t a[3][3], const int16_t b[3][3], Quat& qa, Quat& qb) {
    qa = to_quat(a);
    qb = to_quat(b);
    double dot = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // q and -q are the same orientation. Without the flip, a negative dot product would send the
    // blend the long way round.
    if (dot < 0) {
        qb = {-qb.w, -qb.x, -qb.y, -qb.z};
        dot = -dot;
    }
    // Rounding can lift the dot product of equal orientations just above 1, where acos would
    // return NaN.
    return std::acos(std::min(dot, 1.0));
}

// The difference is taken in double because two int32 values can lie further apart than int32
// holds. Halves round away from zero: 10 to 20 at t = 0.25 is 12.5 and gives 13.
int32_t lerp32(int32_t a, int32_t b, double t) {
    return int32_t(std::llround(double(a) + (double(b) - double(a)) * t));
}

void copy_rotation(const int16_t from[3][3], int16_t out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = from[i][j];
}

}  // namespace

double motion_rotation_angle(const int16_t a[3][3], const int16_t b[3][3]) {
    if (!orthonormal(a) || !orthonormal(b)) return -1;
    Quat qa, qb;
    return 2 * half_angle(a, b, qa, qb);
}

int blend_rotation(const int16_t from[3][3], const int16_t to[3][3], double t, double max_angle,
                   int16_t out[3][3]) {
    if (orthonormal(from) && orthonormal(to)) {
        Quat qa, qb;
        const double theta = half_angle(from, to, qa, qb);
        const double limit = max_angle <= 0 ? kPi : max_angle;
        // theta is half the rotation between the matrices, hence the doubling. It is at most pi /
        // 2 after the sign flip, so a limit of pi or more refuses nothing.
        if (2 * theta > limit) {
            copy_rotation(to, out);
            return 0;
        }
        double wa = 1 - t, wb = t;
        // Nearly equal orientations keep the linear weights, as sin(theta) would approach zero in
        // the divisor. For a quarter turn at t = 0.5, theta is pi / 4 and both weights are about
        // 0.541.
        if (theta > 1e-6) {
            wa = std::sin((1 - t) * theta) / std::sin(theta);
            wb = std::sin(t * theta) / std::sin(theta);
        }
        const Quat q = {wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y,
                        wa * qa.z + wb * qb.z};
        from_quat(q, out);
        return 1;
    }
    // Scaled or skewed matrices have no usable quaternion and are blended element by element. The
    // whole matrix is tested before anything is written, so one element moving by more than 1.0
    // (4096) makes the result a plain copy of the later matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::abs(int(to[i][j]) - int(from[i][j])) > 4096) {
                copy_rotation(to, out);
                return 0;
            }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = int16_t(std::lround(from[i][j] + (to[i][j] - from[i][j]) * t));
    return 1;
}

void motion_blend_entry(int type, const MotionValue& from, const MotionValue& to, double t,
                        MotionValue& out) {
    // Parts that a type doesn't blend keep the later value, such as the rotation of a
    // MOTION_TRANSLATION entry. out must not be the same object as from, which this copy would
    // overwrite.
    out = to;
    switch (type) {
        case MOTION_MATRIX:
        case MOTION_ROTATION:
            blend_rotation(from.matrix.m, to.matrix.m, t, 2 * kPi, out.matrix.m);
            if (type == MOTION_MATRIX)
                for (int i = 0; i < 3; ++i)
                    out.matrix.t[i] = lerp32(from.matrix.t[i], to.matrix.t[i], t);
            break;
        case MOTION_TRANSLATION:
            for (int i = 0; i < 3; ++i)
                out.matrix.t[i] = lerp32(from.matrix.t[i], to.matrix.t[i], t);
            break;
        case MOTION_ANGLES:
            for (int i = 0; i < 3; ++i) {
                // From 4000 to 100 the masked difference is 196, a short step forward through
                // zero; from 100 to 4000 it is 3900, which becomes -196. The result may leave
                // 0..4095, as 4098 does halfway through the first case.
                int d = (int(to.v16[i]) - int(from.v16[i])) & 0xFFF;
                if (d > 2048) d -= 4096;
                out.v16[i] = int16_t(std::lround(from.v16[i] + d * t));
            }
            break;
        case MOTION_VECTOR32:
            for (int i = 0; i < 3; ++i) out.v32[i] = lerp32(from.v32[i], to.v32[i], t);
            break;
        case MOTION_VECTOR16:
            for (int i = 0; i < 3; ++i) out.v16[i] = int16_t(lerp32(from.v16[i], to.v16[i], t));
            break;
        case MOTION_WORD:
            out.word = uint32_t(lerp32(int32_t(from.word), int32_t(to.word), t));
            break;
        default:
            break;
    }
}

extern "C" {

int psx_motion_blend_matrix(const MotionMatrix* from, const MotionMatrix* to, double t,
                            double max_angle, MotionMatrix* out) {
    if (!from || !to || !out) return 0;
    // The result is built in a local copy, so out may be the same object as from or to.
    MotionMatrix r = *to;
    if (!blend_rotation(from->m, to->m, t, max_angle, r.m)) {
        *out = *to;
        return 0;
    }
    for (int i = 0; i < 3; ++i) r.t[i] = lerp32(from->t[i], to->t[i], t);
    *out = r;
    return 1;
}

// FNV-1a over the twelve bytes of the three words, low byte first, so the result doesn't depend on
// the host's byte order. Swapping arguments generally changes it.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t v : {a, b, c})
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 16777619u;
    return h;
}

}  // extern "C"
