#pragma once
// CVQTransform: one fitted mapping between a stage's own (real) coordinates
// and a sample's (virtual) ones, in micrometres, over the stage adjustment
// record of sdk/. Fitting adds what the record alone does not make: the
// cylinder of mode 2 and the owned table of height residuals of mode 3. The
// stage drivers keep a list of these and the fast mapping's focus surface.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/vq_stage_adjustment.h"

// What a cylinder fit keeps when the real points all stand at one place
// across its axis, so that no circle goes through three of them: the table
// of height residuals (more than three points), or the planes alone.
enum class CVQCylinderLine { table, planes };

class CVQTransform {
public:
    // Fits n pairs (3 doubles per point). Mode 2 asks for a cylinder, mode 3
    // for a table of height residuals, anything else for the plain fit.
    CVQTransform(const double* real, const double* virtualPoints, int32_t n, int32_t mode,
                 CVQCylinderLine line = CVQCylinderLine::table);
    CVQTransform(const CVQTransform&) = delete;
    CVQTransform& operator=(const CVQTransform&) = delete;

    // 0 invalid; 1 rotation, translation and planes; 2 with a cylinder; 3 with a table.
    int32_t State() const { return m_Record.mode; }
    const VQStageAdjustment& Record() const { return m_Record; }
    int32_t Identifier() const { return m_nIdentifier; }
    void SetIdentifier(int32_t id) { m_nIdentifier = id; }

    // Virtual to real (and back), in place: 0, or the state when it is 0 or
    // less (the point is left as it is).
    int32_t ToReal(double* point) const;
    int32_t ToVirtual(double* point) const;

private:
    void FitCylinder(const std::vector<VQStagePoint>& centredReal,
                     const std::vector<VQStagePoint>& centredVirtual, CVQCylinderLine line);
    void KeepTable(const std::vector<VQStagePoint>& centredReal);
    double TableHeight(double u, double v) const;

    VQStageAdjustment m_Record;
    VQStageAdjustment m_Planes;   // the record without its table
    std::vector<double> m_Table;    // x, y, residual z per point (state 3)
    std::vector<double> m_Columns;  // the same table as columns: all x, all y, all z
    size_t m_nTable = 0;            // its number of points
    int32_t m_nIdentifier = 0;
};

// The circle centres of the cylinder fit: for every triple (k, l, m) of
// positions u along the rotated x direction with heights z, where
// u_k - spread > u_l and u_k + spread < u_m, the centre of the circle through
// the three is added to (*cx, *cz). Returns the number of triples, or -1 when
// a centre lies on the other side of the running sum (the fit fails).
int32_t SumCircleCentres(const std::vector<double>& u, const std::vector<double>& z, double spread,
                         double* cx, double* cz);
