// The adaptive denoise filter: wide local parabolas where the spectrum is
// smooth, narrowing near peaks until the residuals look like noise.

#include <algorithm>
#include <cmath>
#include <vector>

#include "local_fit.h"

namespace {

struct VQPointRecord {
    double modelSum = 0;
    double noise = 0;
    int32_t width = 0;
    int32_t count = 0;
};

class CVQDenoiser {
public:
    CVQDenoiser(float* y, int32_t n, double strength, int32_t m)
        : m_y(y), m_n(n), m_x(strength), m_m(m), m_Points(static_cast<size_t>(n)) {}

    // False when no window of half-width m passes the noise test.
    bool Pass(bool removeSpikes) {
        std::fill(m_Points.begin(), m_Points.end(), VQPointRecord{});
        int32_t start = -1;
        for (int32_t c = m_m; c <= m_n - m_m - 1; ++c) {
            const VQLocalFit fit(m_y, c, m_m);
            double largest = 0;
            if (!fit.NoiseTest(&largest)) continue;
            AddModel(fit);
            m_Points[c].noise = largest;
            m_Points[c].width = m_m;
            if (start < 0) start = c;
        }
        if (start < 0) return false;
        NoiseOfUncovered();
        if (removeSpikes) RemoveSinglePointSpikes();

        int32_t w = m_m;
        for (int32_t c = start - 1; c >= 1; --c) {
            AdaptiveFit(c, w);
            m_Points[c].width = w;
            if (w == c) {
                Extrapolate(c, w, -1);
                break;
            }
        }
        for (int32_t c = start + 1; c <= m_n - 2; ++c) {
            if (m_Points[c].width != 0) {
                w = m_m;
                continue;
            }
            AdaptiveFit(c, w);
            m_Points[c].width = w;
            if (c + w == m_n - 1) {
                Extrapolate(c, w, 1);
                break;
            }
        }
        for (int32_t k = 0; k < m_n; ++k)
            if (m_Points[k].count > 0) m_y[k] = static_cast<float>(Mean(k));
        return true;
    }

private:
    double Mean(int32_t k) const { return m_Points[k].modelSum / m_Points[k].count; }

    void AddModel(const VQLocalFit& fit) {
        for (int32_t i = -fit.w; i <= fit.w; ++i) {
            m_Points[fit.c + i].modelSum += fit.Model(i);
            m_Points[fit.c + i].count += 1;
        }
    }

    double NormalisedResidual(const VQLocalFit& fit) const {
        if (fit.w == 1) return 0;
        double largest = 0;
        for (int32_t i = -fit.w; i <= fit.w; ++i) {
            const double sigma = m_Points[fit.c + i].noise;
            if (sigma != 0) largest = std::max(largest, std::fabs(fit.Residual(i)) / sigma);
        }
        return largest;
    }

    bool Accepted(const VQLocalFit& fit) const {
        if (fit.w >= 6) {
            double largest = 0;
            const bool noise = fit.NoiseTest(&largest);
            return noise || m_x > largest;
        }
        return m_x > NormalisedResidual(fit) && fit.LongestRun() < 40;
    }

    void AdaptiveFit(int32_t c, int32_t& w) {
        const int32_t cap = std::min({c, m_n - 1 - c, 20});
        w = std::max(1, std::min(w, cap));
        VQLocalFit fit(m_y, c, w);
        if (Accepted(fit)) {
            if (w < cap) {
                const VQLocalFit wider(m_y, c, w + 1);
                if (Accepted(wider)) {
                    ++w;
                    fit = wider;
                }
            }
        } else if (w > 1) {
            --w;
            fit = VQLocalFit(m_y, c, w);
        }
        AddModel(fit);
    }

    // Continues the model at c over the w points towards the edge with a
    // parabola through the model value at c.
    void Extrapolate(int32_t c, int32_t w, int32_t direction) {
        const double v = Mean(c);
        double a = 0, b = 0;
        if (w == 1) {
            b = (m_y[c + direction] - v) / direction;
        } else {
            double s2 = 0, s3 = 0, s4 = 0, t1 = 0, t2 = 0;
            for (int32_t j = 1; j <= w; ++j) {
                const double k = double(direction) * j;
                const double d = m_y[c + direction * j] - v;
                s2 += k * k;
                s3 += k * k * k;
                s4 += k * k * k * k;
                t1 += k * d;
                t2 += k * k * d;
            }
            const double delta = s3 * s3 - s4 * s2;
            a = (s3 * t1 - t2 * s2) / delta;
            b = (s3 * t2 - t1 * s4) / delta;
        }
        for (int32_t j = 1; j <= w; ++j) {
            const double k = double(direction) * j;
            m_Points[c + direction * j].modelSum += a * k * k + b * k + v;
            m_Points[c + direction * j].count += 1;
        }
    }

    // The noise of the points next to a, over model points whose values stay
    // within ten noise levels of a's.
    double EdgeLevel(int32_t a, int32_t direction) const {
        double sigma = m_Points[a].noise;
        const double v = Mean(a);
        int32_t accepted = 1;
        for (int32_t q = a + direction; q >= 0 && q < m_n && accepted < 20 * m_m; q += direction) {
            if (m_Points[q].width == 0) continue;
            const double noise = m_Points[q].noise;
            if (!(std::fabs(v - Mean(q)) < 10 * std::max(sigma, noise))) break;
            sigma = std::max(sigma, noise);
            ++accepted;
        }
        return sigma;
    }

    void NoiseOfUncovered() {
        double kept = 0;
        for (int32_t f = 0; f < m_n;) {
            if (m_Points[f].width != 0) {
                ++f;
                continue;
            }
            int32_t e = f;
            while (e < m_n && m_Points[e].width == 0) ++e;
            double eL = f >= 1 ? EdgeLevel(f - 1, -1) : kept;
            double eR = e < m_n ? EdgeLevel(e, 1) : eL;
            kept = eR;
            if (f == 0) {
                for (int32_t i = 0; i < e; ++i) m_Points[i].noise = eR;
            } else if (e == m_n) {
                for (int32_t i = f; i < m_n; ++i) m_Points[i].noise = eL;
            } else {
                double rL = Mean(f - 1), rR = Mean(e);
                int32_t lo = f, hi = e;
                if (e - f > 2 * m_m) {
                    for (int32_t i = f; i < f + m_m; ++i) m_Points[i].noise = eL;
                    for (int32_t i = e - m_m; i < e; ++i) m_Points[i].noise = eR;
                    lo = f + m_m;
                    hi = e - m_m;
                }
                if ((eR - eL) * (rR - rL) <= 0) {
                    for (int32_t i = lo; i < hi; ++i)
                        m_Points[i].noise = eL + (eR - eL) * (i - f) / double(e - f);
                } else {
                    // Photon noise: noise^2 = E (y + F) through both edges.
                    const double bigE = (eR * eR - eL * eL) / (rR - rL);
                    const double bigF = ((eR * eR + eL * eL) / bigE - rR - rL) / 2;
                    if (rR < rL) {
                        std::swap(eL, eR);
                        std::swap(rL, rR);
                    }
                    for (int32_t i = lo; i < hi; ++i) {
                        const double y = m_y[i];
                        m_Points[i].noise = y > rR   ? eR
                                            : y < rL ? eL
                                                     : std::sqrt(y + bigF) * std::sqrt(bigE);
                    }
                }
            }
            f = e;
        }
    }

    void RemoveSinglePointSpikes() {
        auto d = [this](int32_t a, int32_t b) { return std::fabs(double(m_y[a]) - m_y[b]); };
        auto noise = [this](int32_t a) { return m_Points[a].noise; };
        for (int32_t i = 2; i <= m_n - 4; ++i) {
            const double g = d(i - 1, i + 1) + (noise(i - 1) + noise(i + 1)) / 2;
            const double pL = d(i, i - 1) / 3, pR = d(i, i + 1) / 3;
            if (g < pL && (noise(i - 1) + noise(i - 2)) / 2 + d(i - 2, i - 1) < pL && g < pR &&
                (noise(i + 1) + noise(i + 2)) / 2 + d(i + 2, i + 1) < pR)
                m_y[i] = static_cast<float>((double(m_y[i - 1]) + m_y[i + 1]) / 2);
        }
    }

    float* m_y;
    int32_t m_n;
    double m_x;
    int32_t m_m;
    std::vector<VQPointRecord> m_Points;
};

}  // namespace

void Denoise(float* y, int32_t n, bool removeSpikes, double x, int32_t passes, int32_t m) {
    if (n < 2 * m + 1) return;
    CVQDenoiser denoiser(y, n, x, m);
    for (int32_t pass = 0; pass < passes; ++pass)
        if (!denoiser.Pass(removeSpikes && pass == 0)) return;
}
