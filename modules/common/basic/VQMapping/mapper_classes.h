#pragma once
// The class-distribution view, a part of the mapping module's object:
// cluster images, the dendrogram class image and the score scatter of an
// image, kept in its "Class" child (mapper_classes.cpp), and the dendrogram
// view the painter draws (mapper_dendrogram.cpp). It keeps no state of its
// own: its stamps live in the tree.

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQModelEngine;

class CVQMapClasses : public CVQMapperPart {
public:
    CVQMapClasses(CVQMapper& mapper, CVQModelEngine& engine)
        : CVQMapperPart(mapper), m_Engine(engine) {}

    // The class-distribution view of data q in the "Distr" area, rebuilt when
    // its inputs changed; stamps are written only after a successful build.
    int32_t UpdateClassView(int32_t q, CVQStatus* ctx);
    int32_t BuildClusterImage(const CVQVar& image, const CVQVar& k, int32_t spectra, int32_t field,
                              CVQStatus* ctx);
    int32_t BuildDendrogramClassImage(const CVQVar& image, const CVQVar& k, int32_t spectra,
                                      CVQStatus* ctx);
    int32_t BuildScoreScatter(const CVQVar& k, const CVQVar& scores, int32_t s0, int32_t s1,
                              int32_t spectra, CVQStatus* ctx);
    // The dendrogram of an image as a view data for the painter.
    int32_t BuildDendrogramView(const CVQVar& image, const CVQVar& view, int32_t mode,
                                CVQStatus* ctx);
    static void MeasureDendrogram(const int32_t* tree, int32_t node, int32_t nodeCount,
                                  int32_t depth, int32_t width, int32_t childFlag,
                                  const float* heights, double* height, int32_t* maxDepth,
                                  bool levelMode);

private:
    CVQModelEngine& m_Engine;  // the mapper's engine: busy while models are built
};
