/*
 * Interprets a small script language for multivariate analyses over a workspace of named values.
 * Run cuts a script into statements; each one is a directive, an assignment or an expression, and
 * the last expression's value becomes the answer as plain text or XML. An expression yields a node
 * of a tree of texts, matrices and objects that variables share by pointer. A script first builds
 * an analysis object, then assigns its input fields and executes it; Execute picks the analysis
 * from the "_kind" field and writes the results back into the same object, where later statements
 * read them by path. Failures travel up as false or null while m_Error keeps the first reason.
 */
#include "hardware/testing/outside_programs/chemometrics_engine.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_host.h"

namespace kestrola::testing {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A node of the workspace tree. Nodes are handed around by shared pointer, so after "b = a" both
// names mean the same node and a field set through one shows through the other. Field names with a
// leading underscore carry internal state: the plain answer hides them, the serialized form keeps
// them.
struct ChemometricsEngine::Value {
    // Tells which of the members below counts. A fresh node is an object without fields, which
    // Resolve relies on when it creates missing steps of a path.
    enum Kind { Text, Matrix, Object } kind = Object;
    std::string text;
    MatrixXd matrix;
    std::map<std::string, std::shared_ptr<Value>> fields;

    static std::shared_ptr<Value> MakeText(std::string t) {
        auto v = std::make_shared<Value>();
        v->kind = Text;
        v->text = std::move(t);
        return v;
    }
    static std::shared_ptr<Value> MakeMatrix(MatrixXd m) {
        auto v = std::make_shared<Value>();
        v->kind = Matrix;
        v->matrix = std::move(m);
        return v;
    }
    // Null stands for an absent field, so callers chain lookups by testing the pointer. Text and
    // matrix nodes normally have an empty map and answer null as well.
    std::shared_ptr<Value> Field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? nullptr : found->second;
    }
};

namespace {

using ValuePtr = std::shared_ptr<ChemometricsEngine::Value>;
using Value = ChemometricsEngine::Value;

// Works on the half-open range [first, last), so text made up of blanks ends with first == last
// and gives an empty string. The cast to unsigned char is needed because isspace is undefined for
// negative char values.
std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// Splits at `separator` outside single quotes and brackets.
std::vector<std::string> SplitOutside(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    int depth = 0;
    for (char c : text) {
        // A doubled quote inside a text flips the state twice and leaves it as it was, so 'it''s;
        // ok' stays in one piece.
        if (c == '\'') quoted = !quoted;
        if (!quoted) {
            if (c == '(' || c == '{' || c == '[') ++depth;
            // Brackets are counted outside quotes, so a lone parenthesis inside a text cannot
            // upset the depth and hide later separators.
            if (c == ')' || c == '}' || c == ']') --depth;
        }
        if (c == separator && !quoted && depth == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part is added even when empty: "a;b;" gives "a", "b" and "", and an empty text
    // gives one empty part. Callers may therefore rely on at least one part, and the part count is
    // one more than the separators found.
    parts.push_back(current);
    return parts;
}

// "name(1).field{2}" -> {"name", "field", "{2}"}; empty on a syntax error.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    // Reads letters, digits and underscores from i onwards and leaves i on the first other
    // character. An empty result means that no name starts here.
    auto identifier = [&]() {
        const size_t start = i;
        while (i < path.size() && (std::isalnum(static_cast<unsigned char>(path[i])) || path[i] == '_')) ++i;
        return path.substr(start, i - start);
    };
    std::string first = identifier();
    if (first.empty()) return {};
    parts.push_back(first);
    while (i < path.size()) {
        const char c = path[i];
        if (c == '(' || c == '{') {
            const char close = c == '(' ? ')' : '}';
            const size_t end = path.find(close, i);
            if (end == std::string::npos) return {};
            // A round index is checked for its closing bracket and dropped, so "a(1).b" names the
            // same node as "a.b". A curly index becomes a part of its own, braces included,
            // because cells are stored as objects with fields called "{1}", "{2}" and so on.
            if (c == '{') parts.push_back(path.substr(i, end - i + 1));
            i = end + 1;
        } else if (c == '.') {
            ++i;
            std::string name = identifier();
            if (name.empty()) return {};
            parts.push_back(name);
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Blanks are skipped between parts but do not join names: in "a b" the b meets none of
            // the branches and the path counts as a syntax error.
            ++i;
        } else {
            return {};
        }
    }
    return parts;
}

// Picks the numbers out of free text and ignores whatever lies between them: "[1,2;3]" gives 1, 2,
// 3. A sign starts a new number, so "1-2" gives 1 and -2. Digits inside words count too: "lv2"
// gives 2.
std::vector<double> NumbersIn(const std::string& text) {
    std::vector<double> numbers;
    const char* p = text.c_str();
    while (*p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            // For a lone sign or dot strtod converts nothing and leaves end at p. The step by one
            // character below then keeps the loop moving.
            if (end != p) {
                numbers.push_back(v);
                p = end;
                continue;
            }
        }
        ++p;
    }
    return numbers;
}

// Removes one pair of single quotes and then one pair of double quotes, so a file name wrapped as
// '"a.csv"' comes out bare. The length test keeps a single quote character from being taken for
// both ends of a pair.
std::string Unquote(std::string text) {
    text = Trim(text);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

// ---- Preprocessing ---------------------------------------------------------

struct Prepro {
    // Normalizing works on a row by itself and needs no stored state; centring and scaling need
    // the column statistics below.
    bool normalize = false, centre = false, scale = false;
    // Empty vectors mean "not calibrated yet"; ApplyPrepro decides by the length of mean.
    VectorXd mean, deviation;  // from the calibration data
};

// Rebuilds the steps from the "_steps" text that a "preprocess" run writes, along with a
// calibration left by StoreCalibration. A null object gives a Prepro that changes nothing, so
// callers pass optional fields straight in. The result is a copy; calibrating it leaves the object
// untouched.
Prepro PreproOf(const ValuePtr& object) {
    Prepro p;
    if (!object) return p;
    if (auto steps = object->Field("_steps")) {
        p.normalize = steps->text.find("normalize") != std::string::npos;
        p.centre = steps->text.find("mean center") != std::string::npos;
        p.scale = steps->text.find("autoscale") != std::string::npos;
    }
    if (auto mean = object->Field("_mean")) p.mean = mean->matrix.col(0);
    if (auto dev = object->Field("_deviation")) p.deviation = dev->matrix.col(0);
    return p;
}

// Applies the steps to x (spectra by rows); calibrates the means first when
// the preprocessing has none yet.
MatrixXd ApplyPrepro(const MatrixXd& x, Prepro& p) {
    // Rows are normalized before the column means are taken, so the calibration describes
    // normalized spectra. New data must go through the same order to match it.
    MatrixXd y = x;
    if (p.normalize)
        for (Eigen::Index r = 0; r < y.rows(); ++r) {
            // The area is the sum of absolute values: the row (1, -1, 2) has area 4 and becomes
            // (0.25, -0.25, 0.5). A row of zeros stays as it is instead of being divided by zero.
            const double area = y.row(r).cwiseAbs().sum();
            if (area > 0) y.row(r) /= area;
        }
    if (p.centre || p.scale) {
        // A mean of matching length is reused, which is how prediction data get the statistics of
        // the training data. With another length the statistics are taken from the data at hand
        // and stored in p, so a caller that must not recalibrate has to check the column count
        // first, as Pls does.
        if (p.mean.size() != y.cols()) {
            p.mean = y.colwise().mean().transpose();
            // Plain centring stores ones, so a calibrated Prepro has both vectors at full length.
            p.deviation = VectorXd::Ones(y.cols());
            if (p.scale && y.rows() > 1)
                for (Eigen::Index c = 0; c < y.cols(); ++c) {
                    // Sample standard deviation with divisor N - 1: the column (1, 3) has mean 2
                    // and squared deviations summing to 2, hence sqrt(2). A single row would
                    // divide by zero and keeps the ones.
                    const double d = std::sqrt((y.col(c).array() - p.mean(c)).square().sum() /
                                               static_cast<double>(y.rows() - 1));
                    // A constant column gets 1, so scaling leaves its zeros alone rather than
                    // producing NaN.
                    p.deviation(c) = d > 0 ? d : 1.0;
                }
        }
        // Runs for either flag, so "autoscale" centres too without "mean center" being named.
        y.rowwise() -= p.mean.transpose();
        if (p.scale) y.array().rowwise() /= p.deviation.transpose().array();
    }
    return y;
}

// Keeps the statistics as one-column matrices, the form PreproOf reads back with col(0). Empty
// vectors are left out, so an object without centring or scaling does not look calibrated. The
// object is changed in place; callers pass a copy of a shared preprocessing object.
void StoreCalibration(const ValuePtr& object, const Prepro& p) {
    if (!object) return;
    if (p.mean.size()) object->fields["_mean"] = Value::MakeMatrix(p.mean);
    if (p.deviation.size()) object->fields["_deviation"] = Value::MakeMatrix(p.deviation);
}

// ---- Analyses --------------------------------------------------------------

// Scores (N x C), loadings (P x C) and the variance table (C x 4).
void Pca(const MatrixXd& x, int32_t count, MatrixXd& scores, MatrixXd& loadings, MatrixXd& ssq) {
    // The thin decomposition keeps min(N, P) columns of U and V, enough for every component that
    // can exist and far smaller than the full V for long spectra.
    Eigen::BDCSVD<MatrixXd> svd(x, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const VectorXd s = svd.singularValues();
    // Asking for more components than min(N, P) gives that many: 3 spectra of 1000 points yield at
    // most 3.
    const int32_t c = std::min<int32_t>(count, static_cast<int32_t>(s.size()));
    // The singular values go into the scores and the loadings keep unit length, so scores times
    // transposed loadings approximates x.
    scores = svd.matrixU().leftCols(c) * s.head(c).asDiagonal();
    loadings = svd.matrixV().leftCols(c);
    // One sign per component: the scores sum to a positive value.
    for (int32_t j = 0; j < c; ++j)
        if (scores.col(j).sum() < 0) {
            // Scores and loadings flip together, which leaves their product unchanged.
            scores.col(j) *= -1;
            loadings.col(j) *= -1;
        }
    // The total covers the components left out as well, so the accumulated percentage shows how
    // much of x the chosen ones explain. Singular values 3 and 1 give a total of 10 and parts of
    // 90 and 10 percent.
    const double total = s.squaredNorm();
    ssq = MatrixXd::Zero(c, 4);
    double accum = 0;
    for (int32_t j = 0; j < c; ++j) {
        const double part = total > 0 ? 100.0 * s(j) * s(j) / total : 0.0;
        accum += part;
        // Columns: component number, eigenvalue s^2 / (N - 1), percent explained, percent
        // accumulated. The divisor is held at 1 or more for a single spectrum.
        ssq.row(j) << j + 1, s(j) * s(j) / std::max<double>(1.0, static_cast<double>(x.rows() - 1)), part, accum;
    }
}

// Non-negative least squares by clipping: concentrations (N x C), pure
// spectra (P x C), started from the purest spectra (farthest apart).
void Mcr(const MatrixXd& x, int32_t count, MatrixXd& conc, MatrixXd& spectra, MatrixXd& ssq) {
    const Eigen::Index n = x.rows();
    // At least one component, and no more than there are spectra or channels; each start spectrum
    // below is a row of x, so the count may not pass the row count.
    const int32_t c = std::max<int32_t>(1, std::min<int32_t>(count, static_cast<int32_t>(std::min(n, x.cols()))));
    std::vector<Eigen::Index> picked;
    VectorXd norms = x.rowwise().norm();
    Eigen::Index first = 0;
    norms.maxCoeff(&first);
    // The strongest spectrum comes first; the others are picked by how much their shape differs
    // from those already taken.
    picked.push_back(first);
    VectorXd distance = VectorXd::Constant(n, std::numeric_limits<double>::max());
    while (static_cast<int32_t>(picked.size()) < c) {
        // Both sides are divided by their norm, so a weak and a strong spectrum of the same shape
        // have distance zero. The floor of 1e-12 keeps an empty spectrum from dividing by zero.
        const auto last = x.row(picked.back()) / std::max(1e-12, norms(picked.back()));
        for (Eigen::Index i = 0; i < n; ++i) {
            const double d = (x.row(i) / std::max(1e-12, norms(i)) - last).squaredNorm();
            // distance(i) is the squared distance to the nearest spectrum picked so far. Comparing
            // with the latest pick is enough, as the earlier ones are already in the running
            // minimum.
            distance(i) = std::min(distance(i), d);
        }
        Eigen::Index next = 0;
        // The farthest spectrum is next. Picked ones stand at zero, so a repeat can occur once the
        // remaining distances are zero as well.
        distance.maxCoeff(&next);
        picked.push_back(next);
    }
    spectra = MatrixXd(x.cols(), c);
    for (int32_t j = 0; j < c; ++j) spectra.col(j) = x.row(picked[j]).transpose();
    // Alternates between two least-squares steps: concentrations for given spectra, then spectra
    // for given concentrations, for a set number of rounds without a convergence test.
    for (int iteration = 0; iteration < 200; ++iteration) {
        // The pseudo-inverse instead of a plain inverse lets the step go on when two components
        // coincide or clipping has emptied one.
        conc = (x * spectra) * (spectra.transpose() * spectra).completeOrthogonalDecomposition().pseudoInverse();
        // Clipping happens before the spectra are solved, so that step works with the non-negative
        // concentrations.
        conc = conc.cwiseMax(0.0);
        spectra = ((conc.transpose() * conc).completeOrthogonalDecomposition().pseudoInverse() *
                   (conc.transpose() * x)).transpose();
        spectra = spectra.cwiseMax(0.0);
    }
    const double total = x.squaredNorm();
    ssq = MatrixXd::Zero(c, 4);
    double accum = 0;
    for (int32_t j = 0; j < c; ++j) {
        // Share of each component's own product in the squared sum of x. The components are not
        // orthogonal, so unlike in Pca the parts need not add up to 100.
        const double part = total > 0 ? 100.0 * (conc.col(j) * spectra.col(j).transpose()).squaredNorm() / total : 0;
        accum += part;
        ssq.row(j) << j + 1, part, part, accum;
    }
}

// Average linkage on Euclidean distances. Samples are numbered 1..n, merge
// m (from 1) is node n + m. order: the leaves left to right; linkage: one
// row (first, second, distance) per merge; classes: row i the cluster node
// of every sample after i merges.
void Hierarchy(const MatrixXd& x, MatrixXd& order, MatrixXd& linkage, MatrixXd& classes) {
    const Eigen::Index n = x.rows();
    // Slot i of this symmetric matrix stands for sample i at first and later for the cluster that
    // has absorbed others into slot i. Rows of dead slots keep old values and are skipped through
    // alive.
    MatrixXd d(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j) d(i, j) = (x.row(i) - x.row(j)).norm();
    // node gives the number of the cluster living in a slot and size its sample count, which
    // serves as the weight in the averaging below.
    std::vector<int32_t> node(static_cast<size_t>(n)), size(static_cast<size_t>(n), 1);
    std::vector<bool> alive(static_cast<size_t>(n), true);
    std::iota(node.begin(), node.end(), 1);
    // Indexed by sample, not by slot: the cluster node that the sample currently belongs to.
    std::vector<int32_t> label(static_cast<size_t>(n));
    std::iota(label.begin(), label.end(), 1);
    std::map<int32_t, std::pair<int32_t, int32_t>> children;
    linkage = MatrixXd::Zero(std::max<Eigen::Index>(0, n - 1), 3);
    classes = MatrixXd::Zero(n, n);
    for (Eigen::Index s = 0; s < n; ++s) classes(0, s) = label[static_cast<size_t>(s)];
    for (Eigen::Index m = 0; m + 1 < n; ++m) {
        // Looks through all living pairs again for each merge, so the run time grows with the cube
        // of the sample count. The strict comparison keeps the first pair found on a tie, which
        // makes the tree repeatable.
        double best = std::numeric_limits<double>::max();
        Eigen::Index a = -1, b = -1;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (!alive[static_cast<size_t>(i)]) continue;
            for (Eigen::Index j = i + 1; j < n; ++j)
                if (alive[static_cast<size_t>(j)] && d(i, j) < best) {
                    best = d(i, j);
                    a = i;
                    b = j;
                }
        }
        // With n = 4 the merges become nodes 5, 6 and 7, clear of the sample numbers 1 to 4.
        const int32_t merged = static_cast<int32_t>(n + m + 1);
        linkage.row(m) << node[static_cast<size_t>(a)], node[static_cast<size_t>(b)], best;
        children[merged] = {node[static_cast<size_t>(a)], node[static_cast<size_t>(b)]};
        // The new distance to a third cluster is the mean weighted by size. With sizes 2 and 1 and
        // distances 3 and 6 it is (2 * 3 + 1 * 6) / 3 = 4. Both triangles of d are written to keep
        // it symmetric.
        const double wa = size[static_cast<size_t>(a)], wb = size[static_cast<size_t>(b)];
        for (Eigen::Index k = 0; k < n; ++k)
            if (alive[static_cast<size_t>(k)] && k != a && k != b)
                d(a, k) = d(k, a) = (wa * d(a, k) + wb * d(b, k)) / (wa + wb);
        // The old numbers are taken before slot a is renamed, since the relabelling has to match
        // both of them.
        const int32_t oldA = node[static_cast<size_t>(a)], oldB = node[static_cast<size_t>(b)];
        for (auto& l : label)
            if (l == oldA || l == oldB) l = merged;
        // The merged cluster lives on in slot a while slot b is retired. The size must be summed
        // here and not earlier, as the averaging needs the separate sizes.
        node[static_cast<size_t>(a)] = merged;
        size[static_cast<size_t>(a)] += size[static_cast<size_t>(b)];
        alive[static_cast<size_t>(b)] = false;
        for (Eigen::Index s = 0; s < n; ++s) classes(m + 1, s) = label[static_cast<size_t>(s)];
    }
    std::vector<int32_t> leaves;
    // Visits the first child before the second. A number without an entry in children is a sample,
    // so the leaves come out in an order in which no branches of the tree cross.
    std::function<void(int32_t)> walk = [&](int32_t v) {
        const auto found = children.find(v);
        if (found == children.end()) {
            leaves.push_back(v);
            return;
        }
        walk(found->second.first);
        walk(found->second.second);
    };
    // The last merge is the root: number 2n - 1, or 7 for n = 4. A single sample has no merge and
    // is its own root.
    if (n > 0) walk(n == 1 ? 1 : static_cast<int32_t>(2 * n - 1));
    order = MatrixXd(1, static_cast<Eigen::Index>(leaves.size()));
    for (size_t i = 0; i < leaves.size(); ++i) order(0, static_cast<Eigen::Index>(i)) = leaves[i];
}

// k-means from the farthest-first start; classes 1..k (N x 1).
MatrixXd KMeans(const MatrixXd& x, int32_t k) {
    const Eigen::Index n = x.rows();
    // Between 1 and the sample count, so the centres matrix has at least its first row.
    k = std::max<int32_t>(1, std::min<int32_t>(k, static_cast<int32_t>(n)));
    MatrixXd centres(k, x.cols());
    // The first centre is the mean of the data, not a sample; the following ones are the samples
    // farthest from the centres set so far. No random numbers are involved, so equal input gives
    // equal classes.
    centres.row(0) = x.colwise().mean();
    VectorXd distance = VectorXd::Constant(n, std::numeric_limits<double>::max());
    for (int32_t c = 1; c < k; ++c) {
        for (Eigen::Index i = 0; i < n; ++i)
            distance(i) = std::min(distance(i), (x.row(i) - centres.row(c - 1)).squaredNorm());
        Eigen::Index far = 0;
        distance.maxCoeff(&far);
        centres.row(c) = x.row(far);
    }
    std::vector<int32_t> label(static_cast<size_t>(n), 0);
    for (int iteration = 0; iteration < 100; ++iteration) {
        bool moved = false;
        for (Eigen::Index i = 0; i < n; ++i) {
            Eigen::Index best = 0;
            (centres.rowwise() - x.row(i)).rowwise().squaredNorm().minCoeff(&best);
            if (label[static_cast<size_t>(i)] != best) moved = true;
            label[static_cast<size_t>(i)] = static_cast<int32_t>(best);
        }
        // Sums and counts are rebuilt from the new labels in each round, after all samples have
        // been assigned; moving centres during the assignment would make the result depend on
        // sample order.
        MatrixXd sum = MatrixXd::Zero(k, x.cols());
        VectorXd members = VectorXd::Zero(k);
        for (Eigen::Index i = 0; i < n; ++i) {
            sum.row(label[static_cast<size_t>(i)]) += x.row(i);
            members(label[static_cast<size_t>(i)]) += 1;
        }
        // A cluster without members keeps its old centre, which avoids a division by zero and lets
        // it win samples later.
        for (int32_t c = 0; c < k; ++c)
            if (members(c) > 0) centres.row(c) = sum.row(c) / members(c);
        // Labels start at 0, so a first pass that puts all samples into cluster 0 reports no move
        // although the centres have just changed. At least two passes are therefore made.
        if (!moved && iteration > 0) break;
    }
    MatrixXd classes(n, 1);
    for (Eigen::Index i = 0; i < n; ++i) classes(i, 0) = label[static_cast<size_t>(i)] + 1;
    return classes;
}

// NIPALS PLS1/PLS2 on preprocessed x (N x P) and y (N x M).
struct PlsModel {
    // Column f of the first three belongs to factor f. Factors come out one after another, so the
    // leading columns alone form a smaller model; Pls and CrossValidate use this to get all factor
    // counts from a single fit.
    MatrixXd weights, loadings, yLoadings, regression;  // regression: P x M
};

PlsModel PlsFit(const MatrixXd& x0, const MatrixXd& y0, int32_t factors) {
    MatrixXd x = x0, y = y0;
    const Eigen::Index p = x.cols(), m = y.cols();
    PlsModel model;
    // Zeros from the start: columns of factors that cannot be extracted stay zero and add nothing
    // to the regression.
    model.weights = MatrixXd::Zero(p, factors);
    model.loadings = MatrixXd::Zero(p, factors);
    model.yLoadings = MatrixXd::Zero(m, factors);
    for (int32_t f = 0; f < factors; ++f) {
        Eigen::Index column = 0;
        // Starts from the y column with the largest remaining sum of squares. With a single y
        // column the weight direction is settled at once and the second pass confirms it.
        y.colwise().squaredNorm().maxCoeff(&column);
        VectorXd u = y.col(column), t, w, q;
        for (int iteration = 0; iteration < 500; ++iteration) {
            w = x.transpose() * u;
            const double wn = w.norm();
            // Zero here means that what is left of x has nothing in common with u, and dividing by
            // the norm would give NaN.
            if (wn <= 0) break;
            w /= wn;
            t = x * w;
            // The tiny floor replaces a zero denominator and leaves ordinary values untouched.
            q = y.transpose() * t / std::max(1e-300, t.squaredNorm());
            const VectorXd next = y * q / std::max(1e-300, q.squaredNorm());
            const double change = (next - u).norm();
            u = next;
            if (change < 1e-12 * std::max(1.0, u.norm())) break;
        }
        // An empty t means the inner loop stopped before its first score: there is nothing more to
        // extract, and the remaining factors keep their zero columns.
        if (t.size() == 0) break;
        const VectorXd loading = x.transpose() * t / std::max(1e-300, t.squaredNorm());
        // Takes this factor out of both blocks, so that the next one is found in the residuals.
        // The loading has to be computed before x changes.
        x -= t * loading.transpose();
        y -= t * q.transpose();
        model.weights.col(f) = w;
        model.loadings.col(f) = loading;
        model.yLoadings.col(f) = q;
    }
    // The weights of later factors refer to deflated x. The middle term turns them into
    // coefficients for the undeflated preprocessed x, so prediction is a single product. The
    // pseudo-inverse copes with zero columns of missing factors.
    model.regression = model.weights *
                       (model.loadings.transpose() * model.weights).completeOrthogonalDecomposition().pseudoInverse() *
                       model.yLoadings.transpose();
    return model;
}

// Nine significant digits for answers; stored models go through Exact instead, which loses
// nothing.
std::string FormatNumber(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

}  // namespace

// Data files named in scripts are read through m_Loader, which starts out as LoadFile.
ChemometricsEngine::ChemometricsEngine() : m_Loader(&ChemometricsEngine::LoadFile) {}
ChemometricsEngine::~ChemometricsEngine() = default;

// Fills values row by row, one spectrum per row, and returns false when nothing usable was read.
// The outputs may be partly filled after a failure, so callers must test the result before using
// them. The extension picks the reader: two binary formats go through the file filters, anything
// else is read as text.
bool ChemometricsEngine::LoadFile(const std::filesystem::path& file, std::vector<double>& values,
                                  int32_t& rows, int32_t& columns) {
    // Lower case first, so ".SPC" picks the same reader as ".spc".
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    values.clear();
    rows = columns = 0;
    if (extension == ".spc" || extension == ".zmc") {
        CZMBHost host;
        host.AddCreator(ZMBCreateFileManagerObject);
        host.AddCreator(ZMBCreateDataMatrixObject);
        host.AddCreator(ZMBCreateOrvelleObject);
        host.AddCreator(ZMBCreateTableObject);
        IZMBObject* filterObject = nullptr;
        const char* name = extension == ".spc" ? "FileFilter.Grams" : "FileFilter.Native";
        if (FAILED(host.CreateObject(name, nullptr, &filterObject, nullptr, nullptr, nullptr, nullptr, nullptr)) ||
            !filterObject)
            return false;
        IZMBObject** objects = nullptr;
        int32_t count = 0, reserved = 0;
        if (FAILED(static_cast<IZMBFileFilter*>(filterObject)->Load(file.c_str(), &reserved, &objects, &count)) ||
            count < 1)
            return false;
        // Of the objects in the file, the first one is used.
        auto* m = static_cast<IZMBDataMatrix*>(objects[0]);
        int32_t n = 0, type = 0, filled = 0, user = 0;
        const int32_t* sizes = nullptr;
        if (FAILED(m->GetShape(&n, &sizes, &type, &filled, &user)) || n < 1 || !sizes) return false;
        int64_t total = 1;
        for (int32_t i = 0; i < n; ++i) total *= sizes[i];
        // The last dimension runs along a row and the others are folded into the row count: sizes
        // 2, 3 and 100 give 600 values in 6 rows of 100.
        columns = sizes[n - 1];
        // Checked before the division below, which a zero dimension would break.
        if (columns <= 0 || total <= 0) return false;
        rows = static_cast<int32_t>(total / columns);
        values.resize(static_cast<size_t>(total));
        for (int64_t i = 0; i < total; ++i) {
            float v = 0;
            m->GetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
            values[static_cast<size_t>(i)] = v;
        }
        return true;
    }
    std::ifstream in(file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // Commas become blanks, so comma-separated and blank-separated files share one parser.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        int32_t count = 0;
        for (double v; fields >> v; ++count) values.push_back(v);
        // A line without a leading number, such as a heading or a blank line, is skipped. The
        // first numeric line sets the column count, and a later line with another count rejects
        // the file.
        if (count == 0) continue;
        if (columns == 0) columns = count;
        if (count != columns) return false;
        ++rows;
    }
    return rows > 0;
}

// Keeps the first reason, which comes from the innermost call, when callers further out fail as
// well. It returns false so that a caller can report and leave in one statement.
bool ChemometricsEngine::Fail(const std::string& reason) {
    if (m_Error.empty()) m_Error = reason;
    return false;
}

// Returns 0 on success and 1 on failure, with the reply in m_Answer. The workspace outlives the
// call, so a session can span several scripts.
int32_t ChemometricsEngine::Run(const std::string& script) {
    m_Answer.clear();
    m_Error.clear();
    // Stops at the first failing statement, whose error replaces earlier answers. What the
    // statements before it put in the workspace stays there. Empty parts, such as the one after a
    // final semicolon, are skipped; Statement relies on that because it looks at the first
    // character.
    for (const std::string& part : SplitOutside(script, ';')) {
        const std::string statement = Trim(part);
        if (statement.empty()) continue;
        if (!Statement(statement)) {
            m_Answer = m_bXml ? "<response><error class=\"evriscript\">" + m_Error + "</error></response>"
                              : "ERROR: " + m_Error;
            return 1;
        }
    }
    return 0;
}

bool ChemometricsEngine::Statement(const std::string& text) {
    if (text[0] == ':') return Directive(text);
    // An assignment has one "=" outside quotes and brackets.
    const std::vector<std::string> sides = SplitOutside(text, '=');
    if (sides.size() == 2) return Assign(Trim(sides[0]), Trim(sides[1]));
    if (sides.size() > 2) return Fail("cannot parse \"" + text + "\"");
    const ValuePtr value = Evaluate(text);
    if (!value) return false;
    // Replaces the answer of an earlier expression, while assignments leave it alone: "a; b = a"
    // still answers with a.
    m_Answer = Format(*value);
    return true;
}

bool ChemometricsEngine::Directive(const std::string& text) {
    std::istringstream words(text);
    std::string directive;
    words >> directive;
    if (directive == ":plain") {
        m_bXml = false;
    } else if (directive == ":xml") {
        m_bXml = true;
    } else if (directive == ":clear") {
        m_Workspace.clear();
    } else if (directive == ":whos") {
        m_Answer.clear();
        for (const auto& [name, value] : m_Workspace) m_Answer += name + "\n";
    } else if (directive == ":export") {
        // Takes the form :export 'out.csv' followed by an expression. If no quote is found, open +
        // 1 wraps round to 0, which is harmless because the test below rejects open first.
        const size_t open = text.find('\''), close = text.find('\'', open + 1);
        if (open == std::string::npos || close == std::string::npos) return Fail("export needs a file name");
        const std::string name = text.substr(open + 1, close - open - 1);
        const ValuePtr value = Evaluate(Trim(text.substr(close + 1)));
        if (!value) return false;
        if (value->kind != Value::Matrix) return Fail("export needs a matrix");
        // Tested before the name is joined to the folder, since an absolute path on the right of
        // the / operator would replace m_WriteFolder altogether.
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            return Fail("bad export name");
        std::ofstream out(m_WriteFolder / name);
        if (!out) return Fail("cannot write " + name);
        for (Eigen::Index r = 0; r < value->matrix.rows(); ++r) {
            for (Eigen::Index c = 0; c < value->matrix.cols(); ++c) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, "%s%f", c ? "," : "", value->matrix(r, c));
                out << buffer;
            }
            out << '\n';
        }
    } else {
        return Fail("unknown directive " + directive);
    }
    return true;
}

// Walks from a workspace variable down through the parts of a path. With create set, missing steps
// are added as empty objects, as in "m.options.x = y" for a new m; otherwise a missing step is an
// error and the result is null.
std::shared_ptr<ChemometricsEngine::Value> ChemometricsEngine::Resolve(const std::string& path,
                                                                        bool create) {
    const std::vector<std::string> parts = PathParts(path);
    if (parts.empty()) {
        Fail("cannot parse \"" + path + "\"");
        return nullptr;
    }
    ValuePtr& head = m_Workspace[parts[0]];
    if (!head) {
        if (!create) {
            // The lookup with [] has already put a null entry in the map. It has to go again, or
            // :whos would list a variable that does not exist.
            m_Workspace.erase(parts[0]);
            Fail("undefined function or variable '" + parts[0] + "'");
            return nullptr;
        }
        head = std::make_shared<Value>();
    }
    ValuePtr current = head;
    for (size_t i = 1; i < parts.size(); ++i) {
        ValuePtr next = current->Field(parts[i]);
        if (!next) {
            // New fields are added below objects, not below a text or a matrix, where a step
            // further down fails even with create set.
            if (!create || current->kind != Value::Object) {
                Fail("reference to non-existent field '" + parts[i] + "'");
                return nullptr;
            }
            next = std::make_shared<Value>();
            current->fields[parts[i]] = next;
        }
        current = next;
    }
    return current;
}

bool ChemometricsEngine::Assign(const std::string& target, const std::string& expression) {
    // The right side comes first, so a failing expression leaves the target untouched and creates
    // no variable.
    const ValuePtr value = Evaluate(expression);
    if (!value) return false;
    const std::vector<std::string> parts = PathParts(target);
    if (parts.empty()) return Fail("cannot assign to \"" + target + "\"");
    if (parts.size() == 1) {
        m_Workspace[parts[0]] = value;
        return true;
    }
    // Puts the path together again without its last part: "m.loads{1}" gives the parent "m.loads"
    // and the field "{1}". Curly parts are joined without a dot, as PathParts expects them.
    std::string parent = parts[0];
    for (size_t i = 1; i + 1 < parts.size(); ++i) parent += (parts[i][0] == '{' ? "" : ".") + parts[i];
    const ValuePtr owner = Resolve(parent, true);
    if (!owner) return false;
    // Giving a field to a text or matrix turns the node itself into an object, because later
    // lookups and Format go by kind. Other variables that share the node see the change.
    if (owner->kind != Value::Object) {
        owner->kind = Value::Object;
        owner->text.clear();
    }
    owner->fields[parts.back()] = value;
    return true;
}

// Tries the forms in turn: quoted text, a new analysis object, data piped through preprocessing, a
// run of an analysis, and last a plain path. Null means failure.
std::shared_ptr<ChemometricsEngine::Value> ChemometricsEngine::Evaluate(const std::string& expression) {
    const std::string text = Trim(expression);
    if (text.empty()) {
        Fail("empty expression");
        return nullptr;
    }
    // Quoted text is handled first, so a bar or ".execute" inside the quotes is taken literally.
    if (text.front() == '\'') {
        if (text.size() < 2 || text.back() != '\'') {
            Fail("unterminated text");
            return nullptr;
        }
        return Value::MakeText(text.substr(1, text.size() - 2));
    }
    if (text.rfind("@evriscript", 0) == 0) {
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            Fail("bad evriscript");
            return nullptr;
        }
        auto object = std::make_shared<Value>();
        // The analysis name is stored without a check; an unknown one shows up when the object is
        // executed.
        object->fields["_kind"] = Value::MakeText(Unquote(text.substr(open + 1, close - open - 1)));
        return object;
    }
    // "data | preprocessing" applies the steps at once and returns an object whose "data" field
    // holds the result, a form DataOf accepts as input.
    const std::vector<std::string> piped = SplitOutside(text, '|');
    if (piped.size() == 2) {
        const ValuePtr data = Evaluate(piped[0]);
        const ValuePtr prepro = Evaluate(piped[1]);
        if (!data || !prepro) return nullptr;
        MatrixXd x;
        if (data->kind == Value::Matrix) {
            x = data->matrix;
        } else if (data->kind == Value::Text) {
            std::vector<double> values;
            int32_t rows = 0, columns = 0;
            if (!m_Loader(Unquote(data->text), values, rows, columns)) {
                Fail("cannot read " + data->text);
                return nullptr;
            }
            // The loader delivers rows one after another while Eigen's default matrices store
            // columns, so the map names the row order. The assignment copies, and x does not
            // depend on values afterwards.
            x = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(values.data(), rows, columns);
        }
        // A local copy: statistics worked out for this data set are dropped and do not end up in
        // the preprocessing variable.
        Prepro p = PreproOf(prepro);
        auto result = std::make_shared<Value>();
        result->fields["data"] = Value::MakeMatrix(ApplyPrepro(x, p));
        return result;
    }
    const std::string executeSuffix = ".execute";
    if (text.size() > executeSuffix.size() &&
        text.compare(text.size() - executeSuffix.size(), executeSuffix.size(), executeSuffix) == 0) {
        // The object must exist already. It is returned itself, not as a copy, so the results can
        // be read afterwards through the variable, as in "p.model.detail.ssq".
        const ValuePtr object = Resolve(text.substr(0, text.size() - executeSuffix.size()), false);
        if (!object) return nullptr;
        if (object->kind != Value::Object || !Execute(*object)) return nullptr;
        return object;
    }
    return Resolve(text, false);
}

namespace {

// Accepts the three forms in which a script may hand over data: a matrix, an object with a "data"
// matrix as the pipe returns it, or a text naming a file. The reason goes to error instead of
// m_Error because this is no member; callers pass it to Fail.
bool DataOf(const ValuePtr& value, const ChemometricsEngine::Loader& loader, MatrixXd& x, std::string& error) {
    if (!value) {
        error = "no data";
        return false;
    }
    if (value->kind == Value::Matrix) {
        x = value->matrix;
        return true;
    }
    if (value->kind == Value::Object) {
        if (auto data = value->Field("data"); data && data->kind == Value::Matrix) {
            x = data->matrix;
            return true;
        }
        error = "data is not a matrix";
        return false;
    }
    std::vector<double> values;
    int32_t rows = 0, columns = 0;
    const std::string name = Unquote(value->text);
    if (!loader(name, values, rows, columns)) {
        error = "cannot read file " + name;
        return false;
    }
    x = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(values.data(), rows, columns);
    return true;
}

// Takes the first element of a matrix or the first number in a text, cut to an integer: '3
// factors' gives 3. A missing field or one without a number gives def; limits are left to the
// caller.
int32_t CountOf(const ValuePtr& value, int32_t def) {
    if (!value) return def;
    if (value->kind == Value::Matrix && value->matrix.size()) return static_cast<int32_t>(value->matrix(0, 0));
    const std::vector<double> numbers = NumbersIn(value->text);
    return numbers.empty() ? def : static_cast<int32_t>(numbers[0]);
}

// Builds the nested result structures. Values are stored by pointer, so one node may appear in
// several results.
ValuePtr Cell(std::initializer_list<std::pair<const char*, ValuePtr>> entries) {
    auto object = std::make_shared<Value>();
    for (const auto& [name, value] : entries) object->fields[name] = value;
    return object;
}

}  // namespace

// Runs the analysis named by "_kind" on the fields of object and stores the outcome there. A
// second run replaces the earlier result, and an object without a kind ends in the error at the
// bottom.
bool ChemometricsEngine::Execute(Value& object) {
    const ValuePtr kindValue = object.Field("_kind");
    const std::string kind = kindValue ? kindValue->text : "";
    std::string error;
    // Handled before the data are loaded, because its "x" is a description of steps and not a data
    // set.
    if (kind == "preprocess") {
        const ValuePtr x = object.Field("x");
        if (!x || x->kind != Value::Text) return Fail("preprocess needs a preprocessing cell");
        std::string steps;
        // The steps are collected in this order whatever the text says; PreproOf looks for names
        // alone, so their order has no effect on the result.
        for (const char* step : {"normalize", "mean center", "autoscale"})
            if (x->text.find(step) != std::string::npos) steps += std::string(steps.empty() ? "" : ",") + step;
        auto ppro = std::make_shared<Value>();
        ppro->fields["_steps"] = Value::MakeText(steps);
        object.fields["steps"] = Cell({{"ppro", ppro}});
        return true;
    }
    const ValuePtr options = object.Field("options");
    const ValuePtr preproObject = options ? options->Field("preprocessing") : nullptr;
    MatrixXd x;
    // "choosecomp" is missing here since it works on a finished model; x stays empty for it.
    if (kind == "pca" || kind == "mcr" || kind == "cluster" || kind == "cluster_img" || kind == "pls" || kind == "crossval") {
        if (!DataOf(object.Field("x"), m_Loader, x, error)) return Fail(error);
        if (x.rows() < 1 || x.cols() < 1) return Fail("empty data");
    }
    // Used by the component and cluster analyses. Pls and CrossValidate get the raw x, as they
    // preprocess themselves with separate steps for x and y.
    Prepro prepro = PreproOf(preproObject);
    const MatrixXd xp = ApplyPrepro(x, prepro);
    auto usedPrepro = std::make_shared<Value>();
    // A copy receives the calibration. Written into the shared object, the means of this data set
    // would be reused for the next one with the same number of columns.
    if (preproObject) *usedPrepro = *preproObject;
    StoreCalibration(usedPrepro, prepro);

    if (kind == "pca" || kind == "mcr") {
        const int32_t count = std::max(1, CountOf(object.Field("ncomp"), 2));
        MatrixXd scores, loadings, ssq;
        if (kind == "pca")
            Pca(xp, count, scores, loadings, ssq);
        else
            Mcr(xp, count, scores, loadings, ssq);
        // Both analyses share this layout: "loads{1}" holds scores or concentrations, "loads{2}"
        // loadings or pure spectra, and the preprocessing goes along in calibrated form.
        object.fields["model"] =
            Cell({{"loads", Cell({{"{1}", Value::MakeMatrix(scores)}, {"{2}", Value::MakeMatrix(loadings)}})},
                  {"detail", Cell({{"ssq", Value::MakeMatrix(ssq)},
                                   {"preprocessing", Cell({{"{1}", usedPrepro}})}})}});
        return true;
    }
    if (kind == "cluster") {
        MatrixXd order, linkage, classes;
        Hierarchy(xp, order, linkage, classes);
        object.fields["results"] = Cell({{"order", Value::MakeMatrix(order)},
                                         {"linkage", Value::MakeMatrix(linkage)},
                                         {"class", Value::MakeMatrix(classes)}});
        return true;
    }
    if (kind == "cluster_img") {
        const int32_t count = std::max(1, CountOf(object.Field("nclusters"), 2));
        object.fields["steps"] = Cell({{"clas", Value::MakeMatrix(KMeans(xp, count))}});
        return true;
    }
    if (kind == "pls") return Pls(object, x);
    if (kind == "choosecomp") {
        // The factor count of the lowest cross-validation error of the first column.
        const ValuePtr model = object.Field("model");
        const ValuePtr detail = model ? model->Field("detail") : nullptr;
        const ValuePtr cv = detail ? detail->Field("rmsecv") : nullptr;
        Eigen::Index best = 0;
        // Column f - 1 belongs to f factors, so the index plus 1 is the count: errors 0.9, 0.4 and
        // 0.5 give 2. Without cross-validation results the answer is 1.
        if (cv && cv->kind == Value::Matrix && cv->matrix.size()) cv->matrix.row(0).minCoeff(&best);
        object.fields["lvs"] = Value::MakeMatrix(MatrixXd::Constant(1, 1, static_cast<double>(best + 1)));
        return true;
    }
    if (kind == "crossval") return CrossValidate(object, x);
    return Fail("unknown evriscript '" + kind + "'");
}


namespace {

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    // One pass from left to right, with replaced characters not looked at again, so an escaped
    // ampersand followed by "lt;" stays text and undoes Escape exactly. The steps are one short
    // because the loop adds the last one.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 5, "&amp;") == 0) { out += '&'; i += 4; }
        else if (text.compare(i, 4, "&lt;") == 0) { out += '<'; i += 3; }
        else if (text.compare(i, 4, "&gt;") == 0) { out += '>'; i += 3; }
        else out += text[i];
    }
    return out;
}

// Seventeen significant digits bring a finite double back unchanged, so a model read from its file
// predicts like the one in memory.
std::string Exact(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

// Writes a node and everything below it, internal underscore fields included, without which a
// stored model could not be applied. Matrix rows end with a semicolon: (1, 2) over (3, 4) has the
// body "1,2;3,4;". Deserialize reads this form back.
std::string ChemometricsEngine::Serialize(const Value& value) {
    if (value.kind == Value::Text) return "<t>" + Escape(value.text) + "</t>";
    if (value.kind == Value::Matrix) {
        std::string out = "<m size=\"[" + std::to_string(value.matrix.rows()) + "," + std::to_string(value.matrix.cols()) + "]\">";
        for (Eigen::Index r = 0; r < value.matrix.rows(); ++r) {
            for (Eigen::Index c = 0; c < value.matrix.cols(); ++c) out += (c ? "," : "") + Exact(value.matrix(r, c));
            out += ";";
        }
        return out + "</m>";
    }
    std::string out = "<o>";
    for (const auto& [name, field] : value.fields) out += "<f n=\"" + Escape(name) + "\">" + Serialize(*field) + "</f>";
    return out + "</o>";
}

// Reads one value starting at position at and moves at behind it, so the recursion for objects
// carries on where the child ended. Null means malformed text. Blanks are accepted in front of a
// value but not between the tags of an object.
std::shared_ptr<ChemometricsEngine::Value> ChemometricsEngine::Deserialize(const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (text.compare(at, 3, "<t>") == 0) {
        const size_t end = text.find("</t>", at);
        if (end == std::string::npos) return nullptr;
        auto v = Value::MakeText(Unescape(text.substr(at + 3, end - at - 3)));
        at = end + 4;
        return v;
    }
    if (text.compare(at, 9, "<m size=\"") == 0) {
        int rows = 0, columns = 0;
        if (std::sscanf(text.c_str() + at, "<m size=\"[%d,%d]\">", &rows, &columns) != 2 || rows < 0 || columns < 0)
            return nullptr;
        const size_t open = text.find('>', at), end = text.find("</m>", at);
        if (open == std::string::npos || end == std::string::npos) return nullptr;
        const std::vector<double> numbers = NumbersIn(text.substr(open + 1, end - open - 1));
        // The count must match the announced size, since the copy below computes its indexes from
        // rows and columns.
        if (numbers.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) return nullptr;
        MatrixXd m(rows, columns);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) m(r, c) = numbers[static_cast<size_t>(r) * columns + c];
        at = end + 4;
        return Value::MakeMatrix(m);
    }
    if (text.compare(at, 3, "<o>") != 0) return nullptr;
    at += 3;
    auto object = std::make_shared<Value>();
    while (text.compare(at, 6, "<f n=\"") == 0) {
        const size_t close = text.find("\">", at + 6);
        if (close == std::string::npos) return nullptr;
        const std::string name = Unescape(text.substr(at + 6, close - at - 6));
        at = close + 2;
        ValuePtr child = Deserialize(text, at);
        if (!child || text.compare(at, 4, "</f>") != 0) return nullptr;
        at += 4;
        object->fields[name] = child;
    }
    if (text.compare(at, 4, "</o>") != 0) return nullptr;
    at += 4;
    return object;
}

// Calibrates a regression model, or uses one on new data when "step_mode" is 'apply' or 'test';
// other modes calibrate. It expects raw x.
bool ChemometricsEngine::Pls(Value& object, const MatrixXd& x) {
    const ValuePtr options = object.Field("options");
    ValuePtr model = object.Field("model");
    if (model && model->kind == Value::Text) {
        // A model handed over as the file it was stored in.
        std::ifstream in(Unquote(model->text));
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        // Jumps over whatever precedes the model, such as the response element that Format puts
        // around it. If there is no object, the position is the end of the text, where Deserialize
        // returns null.
        const size_t open = text.find("<o>");
        size_t at = open == std::string::npos ? text.size() : open;
        model = Deserialize(text, at);
        if (!model) return Fail("cannot read the model " + Unquote(object.Field("model")->text));
    }
    const ValuePtr stepMode = object.Field("step_mode");
    const std::string step = stepMode ? Unquote(stepMode->text) : "calibrate";
    if (step == "apply" || step == "test") {
        if (!model || !model->Field("_regression")) return Fail("no model");
        Prepro xPre = PreproOf(model->Field("_xprepro"));
        const MatrixXd& b = model->Field("_regression")->matrix;
        // Also guards ApplyPrepro below, which would take new means from these data if the stored
        // ones had another length.
        if (x.cols() != b.rows()) return Fail("the data do not fit the model");
        MatrixXd pred = ApplyPrepro(x, xPre) * b;
        // Undoes the y preprocessing in reverse: first the deviation, then the mean. A scaled
        // prediction of 0.5 with deviation 2 and mean 10 becomes 11. A field that is absent was
        // not part of the calibration.
        if (const ValuePtr dev = model->Field("_ydev")) pred.array().rowwise() *= dev->matrix.col(0).transpose().array();
        if (const ValuePtr mean = model->Field("_ymean")) pred.rowwise() += mean->matrix.col(0).transpose();
        object.fields["pred"] = Cell({{"pred", Cell({{"{2}", Value::MakeMatrix(pred)}})}});
        if (step == "test") {
            MatrixXd y;
            std::string error;
            if (!DataOf(object.Field("y"), m_Loader, y, error)) return Fail(error);
            if (y.rows() != pred.rows() || y.cols() != pred.cols()) return Fail("y does not fit the prediction");
            // One root mean square error per y column, in the units of y.
            MatrixXd rmsep(pred.cols(), 1);
            for (Eigen::Index c = 0; c < pred.cols(); ++c)
                rmsep(c, 0) = std::sqrt((pred.col(c) - y.col(c)).squaredNorm() / static_cast<double>(y.rows()));
            object.fields["valid"] = Cell({{"pred", Cell({{"{2}", Value::MakeMatrix(pred)}})},
                                           {"detail", Cell({{"rmsep", Value::MakeMatrix(rmsep)}})}});
        }
        return true;
    }
    MatrixXd y;
    std::string error;
    if (!DataOf(object.Field("y"), m_Loader, y, error)) return Fail(error);
    if (y.rows() != x.rows()) return Fail("x and y have different row counts");
    // At least one factor and no more than there are x columns; the default is 2.
    const int32_t factors = std::max(1, std::min(CountOf(object.Field("ncomp"), 2), static_cast<int32_t>(x.cols())));
    const ValuePtr pp = options ? options->Field("preprocessing") : nullptr;
    const ValuePtr xObject = pp && pp->kind == Value::Object ? pp->Field("{1}") : nullptr;
    const ValuePtr yObject = pp && pp->kind == Value::Object ? pp->Field("{2}") : nullptr;
    Prepro xPre = PreproOf(xObject), yPre = PreproOf(yObject);
    const MatrixXd xp = ApplyPrepro(x, xPre), yp = ApplyPrepro(y, yPre);
    const PlsModel pls = PlsFit(xp, yp, factors);
    const Eigen::Index columns = y.cols();
    // One row per y column and one column per factor count; ssq has one row per factor instead.
    MatrixXd rmsec(columns, factors), bias(columns, factors), r2c(columns, factors), ssq(factors, 5);
    const double xTotal = std::max(1e-300, xp.squaredNorm()), yTotal = std::max(1e-300, yp.squaredNorm());
    double xAccum = 0, yAccum = 0;
    MatrixXd regression;
    for (int32_t f = 1; f <= factors; ++f) {
        // The first f columns are the model with f factors, so the errors for all counts follow
        // from the one fit above.
        const MatrixXd w = pls.weights.leftCols(f), p = pls.loadings.leftCols(f), q = pls.yLoadings.leftCols(f);
        regression = w * (p.transpose() * w).completeOrthogonalDecomposition().pseudoInverse() * q.transpose();
        MatrixXd fit = xp * regression;
        // The fit is brought back to the units of y before comparison, so the errors do not depend
        // on the chosen preprocessing.
        if (yPre.scale) fit.array().rowwise() *= yPre.deviation.transpose().array();
        if (yPre.centre || yPre.scale) fit.rowwise() += yPre.mean.transpose();
        for (Eigen::Index c = 0; c < columns; ++c) {
            const VectorXd e = y.col(c) - fit.col(c);
            rmsec(c, f - 1) = std::sqrt(e.squaredNorm() / static_cast<double>(y.rows()));
            // Measured minus fitted: a positive bias means the model reads too low.
            bias(c, f - 1) = e.mean();
            const VectorXd a = y.col(c).array() - y.col(c).mean(), b = fit.col(c).array() - fit.col(c).mean();
            // r2c is the squared correlation of measured and fitted values. It is undefined when
            // one of them is constant, and 0 is stored then.
            const double d = std::sqrt(a.squaredNorm() * b.squaredNorm());
            r2c(c, f - 1) = d > 0 ? std::pow(a.dot(b) / d, 2) : 0.0;
        }
        const VectorXd t = xp * pls.weights.col(f - 1);
        const double xPart = 100.0 * (t * pls.loadings.col(f - 1).transpose()).squaredNorm() / xTotal;
        const double yPart = 100.0 * (t * pls.yLoadings.col(f - 1).transpose()).squaredNorm() / yTotal;
        xAccum += xPart;
        yAccum += yPart;
        ssq.row(f - 1) << f, xPart, xAccum, yPart, yAccum;
    }
    auto modelValue = std::make_shared<Value>();
    // The loop's last pass leaves the regression with the full factor count, which is the one kept
    // for prediction.
    modelValue->fields["_regression"] = Value::MakeMatrix(regression);
    auto xPreValue = std::make_shared<Value>();
    // Again a copy, so that the calibration belongs to this model and not to the preprocessing
    // object the script may use elsewhere.
    if (xObject) *xPreValue = *xObject;
    StoreCalibration(xPreValue, xPre);
    modelValue->fields["_xprepro"] = xPreValue;
    if (yPre.mean.size()) modelValue->fields["_ymean"] = Value::MakeMatrix(yPre.mean);
    if (yPre.scale) modelValue->fields["_ydev"] = Value::MakeMatrix(yPre.deviation);
    modelValue->fields["ncomp"] = Value::MakeMatrix(MatrixXd::Constant(1, 1, factors));
    modelValue->fields["detail"] = Cell({{"rmsec", Value::MakeMatrix(rmsec)}, {"bias", Value::MakeMatrix(bias)},
                                         {"r2c", Value::MakeMatrix(r2c)}, {"ssq", Value::MakeMatrix(ssq)},
                                         {"preprocessing", pp ? pp : std::make_shared<Value>()}});
    object.fields["model"] = modelValue;
    return true;
}

// Predicts each sample with a model fitted without it and adds the error figures to a copy of the
// model in "rm".
bool ChemometricsEngine::CrossValidate(Value& object, const MatrixXd& x) {
    MatrixXd y;
    std::string error;
    if (!DataOf(object.Field("y"), m_Loader, y, error)) return Fail(error);
    const ValuePtr rm = object.Field("rm");
    if (!rm || rm->kind != Value::Object) return Fail("crossval needs a model");
    if (y.rows() != x.rows() || x.rows() < 2) return Fail("x and y do not fit");
    const ValuePtr cvi = object.Field("cvi");
    const bool venetian = cvi && cvi->text.find("vet") != std::string::npos;
    const Eigen::Index n = x.rows();
    // With "vet" in the text, sample i belongs to split i % 5: of 7 samples, 0 and 5 are left out
    // together first. Otherwise each sample is a split of its own. Fewer than 5 samples reduce the
    // number of splits, so no split is empty.
    const Eigen::Index splits = venetian ? std::min<Eigen::Index>(5, n) : n;
    // The smaller training sets limit the factors: 10 samples in 5 splits allow 10 - 2 - 1 = 7,
    // and leaving out one at a time allows 8.
    const int32_t factors = std::max(1, std::min({CountOf(object.Field("ncomp"), 20), static_cast<int32_t>(x.cols()),
                                                  static_cast<int32_t>(n - n / splits - 1)}));
    const ValuePtr options = object.Field("options");
    const ValuePtr pp = options ? options->Field("preprocessing") : nullptr;
    const ValuePtr xObject = pp && pp->kind == Value::Object ? pp->Field("{1}") : nullptr;
    const ValuePtr yObject = pp && pp->kind == Value::Object ? pp->Field("{2}") : nullptr;
    // One table of predictions per factor count. A sample is in the test set of exactly one split,
    // so its row is filled once.
    std::vector<MatrixXd> predicted(static_cast<size_t>(factors), MatrixXd::Zero(n, y.cols()));
    for (Eigen::Index split = 0; split < splits; ++split) {
        std::vector<Eigen::Index> train, test;
        for (Eigen::Index i = 0; i < n; ++i) (i % splits == split ? test : train).push_back(i);
        MatrixXd xt(static_cast<Eigen::Index>(train.size()), x.cols()), yt(static_cast<Eigen::Index>(train.size()), y.cols());
        for (size_t i = 0; i < train.size(); ++i) {
            xt.row(static_cast<Eigen::Index>(i)) = x.row(train[i]);
            yt.row(static_cast<Eigen::Index>(i)) = y.row(train[i]);
        }
        // Rebuilt for each split, so that means and deviations come from the training rows and the
        // samples left out have no influence on them.
        Prepro xPre = PreproOf(xObject), yPre = PreproOf(yObject);
        const MatrixXd xp = ApplyPrepro(xt, xPre), yp = ApplyPrepro(yt, yPre);
        const PlsModel pls = PlsFit(xp, yp, factors);
        for (int32_t f = 1; f <= factors; ++f) {
            const MatrixXd w = pls.weights.leftCols(f), p = pls.loadings.leftCols(f), q = pls.yLoadings.leftCols(f);
            const MatrixXd b = w * (p.transpose() * w).completeOrthogonalDecomposition().pseudoInverse() * q.transpose();
            for (Eigen::Index i : test) {
                // ApplyPrepro may change its argument, so each row works on a copy. The
                // calibration has the same number of columns, so the single row is treated with
                // the training means rather than its own.
                Prepro apply = xPre;
                MatrixXd row = ApplyPrepro(x.row(i), apply) * b;
                if (yPre.scale) row.array() *= yPre.deviation.transpose().array();
                if (yPre.centre || yPre.scale) row += yPre.mean.transpose();
                predicted[static_cast<size_t>(f - 1)].row(i) = row;
            }
        }
    }
    MatrixXd rmsecv(y.cols(), factors), cvbias(y.cols(), factors), r2cv(y.cols(), factors);
    for (int32_t f = 0; f < factors; ++f)
        for (Eigen::Index c = 0; c < y.cols(); ++c) {
            // Errors are pooled over all splits before the root is taken, with n as the divisor.
            const VectorXd e = y.col(c) - predicted[static_cast<size_t>(f)].col(c);
            rmsecv(c, f) = std::sqrt(e.squaredNorm() / static_cast<double>(n));
            cvbias(c, f) = e.mean();
            const VectorXd a = y.col(c).array() - y.col(c).mean();
            const VectorXd b = predicted[static_cast<size_t>(f)].col(c).array() - predicted[static_cast<size_t>(f)].col(c).mean();
            const double d = std::sqrt(a.squaredNorm() * b.squaredNorm());
            r2cv(c, f) = d > 0 ? std::pow(a.dot(b) / d, 2) : 0.0;
        }
    // Copying a node copies its field pointers, not the nodes behind them. "detail" is therefore
    // copied too before it gets new entries; otherwise the model in "rm" would change as well.
    auto results = std::make_shared<Value>(*rm);
    auto detail = results->Field("detail") ? std::make_shared<Value>(*results->Field("detail")) : std::make_shared<Value>();
    detail->fields["rmsecv"] = Value::MakeMatrix(rmsecv);
    detail->fields["cvbias"] = Value::MakeMatrix(cvbias);
    detail->fields["r2cv"] = Value::MakeMatrix(r2cv);
    results->fields["detail"] = detail;
    object.fields["cvresults"] = results;
    return true;
}

// Text is returned bare in both modes.
std::string ChemometricsEngine::Format(const Value& value) const {
    if (value.kind == Value::Text) return value.text;
    // Carries the whole tree, so a script's caller can store this answer as a file and later hand
    // it over as "model".
    if (value.kind == Value::Object && m_bXml) return "<response>" + Serialize(value) + "<error class=\"none\"/></response>";
    if (value.kind == Value::Object) {
        // Plain mode lists the field names one per line and leaves out the internal ones; the
        // values are read by asking for a field's path.
        std::string names;
        for (const auto& [name, field] : value.fields)
            if (name[0] != '_') names += name + "\n";
        return names;
    }
    const MatrixXd& m = value.matrix;
    std::string out;
    // Plain rows end with a line break and use blanks between numbers; the XML form below uses
    // commas and semicolons and states the size up front.
    if (!m_bXml) {
        for (Eigen::Index r = 0; r < m.rows(); ++r) {
            for (Eigen::Index c = 0; c < m.cols(); ++c) out += (c ? " " : "") + FormatNumber(m(r, c));
            out += '\n';
        }
        return out;
    }
    out = "<response><result size=\"[" + std::to_string(m.rows()) + "," + std::to_string(m.cols()) + "]\">";
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (Eigen::Index c = 0; c < m.cols(); ++c) out += (c ? "," : "") + FormatNumber(m(r, c));
        out += ";\n";
    }
    return out + "</result><error class=\"none\"/></response>";
}

}  // namespace kestrola::testing
