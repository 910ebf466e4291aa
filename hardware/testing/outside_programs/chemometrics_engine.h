#pragma once
// The computing half of the chemometrics engine's stand-in: a small
// interpreter of the engine's script language as the multivariate module
// speaks it, over a workspace of texts, matrices and work objects, with real
// analyses behind the work objects (Eigen): PCA by SVD, MCR by alternating
// least squares with non-negative values, hierarchical clustering by average
// linkage, image clustering by k-means and PLS by NIPALS.
//
// The language: statements ended by ";", single-quoted literals, the
// directives ":plain;", ":xml;", ":clear;", ":whos;" and ":export 'file'
// value;", work objects made by "@evriscript('kind')", fields set by
// assignment and run by ".execute", "a|b" applying a preprocessing, and a
// statement naming a value making it the answer. A plain answer is the
// numbers of a value row after row; an XML answer is a "<response>" whose
// value element's start tag ends with size="[rows,columns]" and whose values
// follow, separated by "," within a row and ";" plus a line break after
// each row. A failed statement answers "ERROR: ..." (plain) or an
// "<error class=...>" element (XML) and makes the script's result 1.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace kestrola::testing {

class ChemometricsEngine {
public:
    // Loads a data file named in a script (SPC, ZMC or a "%f" text table)
    // as spectra by rows; false when it cannot be read.
    using Loader = std::function<bool(const std::filesystem::path&, std::vector<double>& values,
                                      int32_t& rows, int32_t& columns)>;

    ChemometricsEngine();
    ~ChemometricsEngine();
    ChemometricsEngine(const ChemometricsEngine&) = delete;
    ChemometricsEngine& operator=(const ChemometricsEngine&) = delete;

    void SetLoader(Loader loader) { m_Loader = std::move(loader); }
    // Where ":export" writes its files.
    void SetWriteFolder(const std::filesystem::path& folder) { m_WriteFolder = folder; }
    // Runs one script; 0 when every statement ran, 1 on the first failure
    // (the rest of the script is not run).
    int32_t Run(const std::string& script);
    const std::string& Answer() const { return m_Answer; }

    // The default loader: "%f" text tables ("," or blanks between values,
    // one spectrum a line); SPC and ZMC files through the format libraries.
    static bool LoadFile(const std::filesystem::path& file, std::vector<double>& values,
                         int32_t& rows, int32_t& columns);

    struct Value;

private:
    bool Statement(const std::string& text);
    bool Directive(const std::string& text);
    bool Assign(const std::string& target, const std::string& expression);
    std::shared_ptr<Value> Evaluate(const std::string& expression);
    std::shared_ptr<Value> Resolve(const std::string& path, bool create);
    bool Execute(Value& object);
    bool Fail(const std::string& reason);
    std::string Format(const Value& value) const;
    bool Pls(Value& object, const Eigen::MatrixXd& x);
    bool CrossValidate(Value& object, const Eigen::MatrixXd& x);
    static std::string Serialize(const Value& value);
    static std::shared_ptr<Value> Deserialize(const std::string& text, size_t& at);

    std::map<std::string, std::shared_ptr<Value>> m_Workspace;
    bool m_bXml = false;
    std::string m_Answer;
    std::string m_Error;
    std::filesystem::path m_WriteFolder;
    Loader m_Loader;
};

}  // namespace kestrola::testing
