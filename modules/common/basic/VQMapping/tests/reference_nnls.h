/*
 * Frees one column at a time, the one with the largest gradient, and solves again on the free set
 * until no remaining column has a gradient above the tolerance. Steps that would turn a
 * coefficient negative are shortened and the column dropped, so x stays non-negative. After 3n +
 * 10 rounds the current x is returned as it stands.
 */
#pragma once
// An independent non-negative least squares for the tests: textbook
// Lawson-Hanson on the full matrix, each subproblem solved by Eigen's QR.

#include <Eigen/Dense>
#include <algorithm>
#include <vector>

// Columns of a are the references; returns the non-negative coefficients.
inline Eigen::VectorXd ReferenceNnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
    const int n = static_cast<int>(a.cols());
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    std::vector<bool> passive(n, false);
    for (int outer = 0; outer < 3 * n + 10; ++outer) {
        const Eigen::VectorXd w = a.transpose() * (b - a * x);
        int j = -1;
        double best = 1e-12 * (1 + b.norm());
        for (int i = 0; i < n; ++i)
            if (!passive[i] && w[i] > best) best = w[i], j = i;
        if (j < 0) break;
        passive[j] = true;
        for (;;) {
            std::vector<int> p;
            for (int i = 0; i < n; ++i)
                if (passive[i]) p.push_back(i);
            Eigen::MatrixXd ap(a.rows(), p.size());
            for (size_t k = 0; k < p.size(); ++k) ap.col(k) = a.col(p[k]);
            const Eigen::VectorXd zp = ap.colPivHouseholderQr().solve(b);
            Eigen::VectorXd z = Eigen::VectorXd::Zero(n);
            for (size_t k = 0; k < p.size(); ++k) z[p[k]] = zp[k];
            bool ok = true;
            for (int i : p) ok = ok && z[i] > 0;
            if (ok) {
                x = z;
                break;
            }
            // The largest step towards z that keeps all coefficients non-negative: x = 2 and z =
            // -2 give 2 / 4 = 0.5, which puts that coefficient at 0.
            double alpha = 1;
            for (int i : p)
                if (z[i] <= 0) alpha = std::min(alpha, x[i] / (x[i] - z[i]));
            x += alpha * (z - x);
            for (int i : p)
                if (x[i] <= 1e-14) passive[i] = false, x[i] = 0;
        }
    }
    return x;
}
