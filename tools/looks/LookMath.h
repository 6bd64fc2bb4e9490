#pragma once
// The built-in viewing looks, computed: each camera's published log-to-linear formula and the
// matrix from its gamut's published primaries to Rec.709, then one display transform shared by all.
//
// Display transform (the same for every camera):
//   1. scene-linear Rec.709, negatives clipped to 0;
//   2. exposure e chosen so that 18 % grey lands on displayGrey (0.42 of the signal);
//   3. a soft shoulder y = x (1 + x / w²) / (1 + x) with x = e·L, white w = 12 (extended Reinhard),
//      clipped at 1;
//   4. the inverse of BT.1886 (a pure 2.4 power with black at 0): signal = y^(1/2.4).
// Channels are shaped one by one, so grey stays grey and highlights roll off towards white.

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace orvane::looks {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

struct Chromaticity {
    double x, y;
};
struct Gamut {
    Chromaticity red, green, blue, white;
};

inline constexpr Chromaticity d65{0.3127, 0.3290};
inline constexpr Gamut rec709{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, d65};
inline constexpr Gamut rec2020{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, d65};
inline constexpr Gamut cinemaGamut{{0.740, 0.270}, {0.170, 1.140}, {0.080, -0.100}, d65};
inline constexpr Gamut sGamut3Cine{{0.766, 0.275}, {0.225, 0.800}, {0.089, -0.087}, d65};
inline constexpr Gamut sGamut3{{0.730, 0.280}, {0.140, 0.855}, {0.100, -0.050}, d65};
inline constexpr Gamut vGamut{{0.730, 0.280}, {0.165, 0.840}, {0.100, -0.030}, d65};
inline constexpr Gamut redWideGamut{{0.780308, 0.304253}, {0.121595, 1.493994}, {0.095612, -0.084589}, d65};
inline constexpr Gamut blackmagicWideGamut{{0.7177215, 0.3171181}, {0.2280410, 0.8615690}, {0.1005841, -0.0820452}, d65};

inline Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

inline Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// RGB to XYZ from primaries and white point (SMPTE RP 177).
inline Mat3 toXYZ(const Gamut& g) {
    const auto xyz = [](Chromaticity c) { return Vec3{c.x / c.y, 1.0, (1 - c.x - c.y) / c.y}; };
    const Vec3 r = xyz(g.red), gr = xyz(g.green), b = xyz(g.blue), w = xyz(g.white);
    const Mat3 p{{{r[0], gr[0], b[0]}, {r[1], gr[1], b[1]}, {r[2], gr[2], b[2]}}};
    const Mat3 pi = inverse(p);
    Vec3 s{};
    for (int i = 0; i < 3; ++i) s[i] = pi[i][0] * w[0] + pi[i][1] * w[1] + pi[i][2] * w[2];
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = p[i][j] * s[j];
    return m;
}

inline Mat3 toRec709(const Gamut& g) { return multiply(inverse(toXYZ(rec709)), toXYZ(g)); }

// Log signal (0…1, as a full-range picture carries it) to scene-linear reflectance, 0.18 for mid grey.
using Decode = double (*)(double);

inline double appleLog(double p) {
    constexpr double r0 = -0.05641088, rt = 0.01, c = 47.28711236, beta = 0.00964052, gamma = 0.08550479, delta = 0.69336945;
    const double pt = c * (rt - r0) * (rt - r0);
    if (p >= pt) return std::exp2((p - delta) / gamma) - beta;
    if (p > 0) return std::sqrt(p / c) + r0;
    return r0;
}
inline double canonLog2(double x) {
    const double y = x < 0.092864125 ? -(std::pow(10.0, (0.092864125 - x) / 0.24136077) - 1) / 87.09937546
                                     : (std::pow(10.0, (x - 0.092864125) / 0.24136077) - 1) / 87.09937546;
    return y * 0.9;
}
inline double canonLog3(double x) {
    double y;
    if (x < 0.097465473) y = -(std::pow(10.0, (0.12783901 - x) / 0.36726845) - 1) / 14.98325;
    else if (x <= 0.15277891) y = (x - 0.12512219) / 1.9754798;
    else y = (std::pow(10.0, (x - 0.12240537) / 0.36726845) - 1) / 14.98325;
    return y * 0.9;
}
inline double sLog3(double x) {
    const double code = x * 1023.0;
    if (code >= 171.2102946929) return std::pow(10.0, (code - 420.0) / 261.5) * (0.18 + 0.01) - 0.01;
    return (code - 95.0) * 0.01125000 / (171.2102946929 - 95.0);
}
inline double vLog(double x) {
    constexpr double b = 0.00873, c = 0.241514, d = 0.598206;
    if (x < 0.181) return (x - 0.125) / 5.6;
    return std::pow(10.0, (x - d) / c) - b;
}
inline double log3G10(double x) {
    constexpr double a = 0.224282, b = 155.975327, c = 0.01, g = 15.1927;
    const double y = x < 0 ? x / g : (std::pow(10.0, x / a) - 1) / b;
    return y - c;
}
inline double bmdFilmGen5(double x) {
    constexpr double a = 0.08692876065491224, b = 0.005494072432257808, c = 0.5300133392291939, d = 8.283605932402494,
                     e = 0.09246575342465753, linearCut = 0.005;
    if (x < d * linearCut + e) return (x - e) / d;
    return std::exp((x - c) / a) - b;
}

struct Camera {
    const char* name;
    Decode decode;
    Gamut gamut;
    double publishedGrey;  // the signal of 18 % grey as the maker states it (Canon Log 2 by its formula)
};

inline const std::array<Camera, 8>& cameras() {
    static const std::array<Camera, 8> list{{
        {"Apple Log", appleLog, rec2020, 0.4883},
        {"CanonLog2 CinemaGamut D55", canonLog2, cinemaGamut, 0.3983},
        {"CanonLog3 CinemaGamut D55", canonLog3, cinemaGamut, 0.343},
        {"S-Log3 S-Gamut3.Cine", sLog3, sGamut3Cine, 420.0 / 1023.0},
        {"S-Log3 S-Gamut3", sLog3, sGamut3, 420.0 / 1023.0},
        {"V-Log V-Gamut", vLog, vGamut, 433.0 / 1023.0},
        {"Log3G10 REDWideGamutRGB", log3G10, redWideGamut, 1.0 / 3.0},
        {"BMDFilm WideGamut Gen5", bmdFilmGen5, blackmagicWideGamut, 0.3836},
    }};
    return list;
}

inline constexpr double displayGrey = 0.42;
inline constexpr double shoulderWhite = 12.0;
inline constexpr int lutSize = 33;

inline double shoulder(double x) { return x * (1 + x / (shoulderWhite * shoulderWhite)) / (1 + x); }

// The exposure that puts 18 % grey on displayGrey, by bisection (the curve rises).
inline double exposure() {
    const double target = std::pow(displayGrey, 2.4);
    double lo = 0.01, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (shoulder(0.18 * mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

inline double display(double linear, double e) {
    const double y = std::min(shoulder(std::max(linear, 0.0) * e), 1.0);
    return std::pow(y, 1 / 2.4);
}

// The table of one camera: lutSize³ entries of red, green, blue, alpha, red index fastest.
inline std::vector<float> table(const Camera& camera) {
    const Mat3 m = toRec709(camera.gamut);
    const double e = exposure();
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(lutSize) * lutSize * lutSize * 4);
    for (int b = 0; b < lutSize; ++b)
        for (int g = 0; g < lutSize; ++g)
            for (int r = 0; r < lutSize; ++r) {
                const Vec3 log{r / double(lutSize - 1), g / double(lutSize - 1), b / double(lutSize - 1)};
                const Vec3 lin{camera.decode(log[0]), camera.decode(log[1]), camera.decode(log[2])};
                for (int i = 0; i < 3; ++i)
                    out.push_back(static_cast<float>(display(m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2], e)));
                out.push_back(1.0f);
            }
    return out;
}

}  // namespace orvane::looks
