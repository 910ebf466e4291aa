#pragma once
// A root with the twelve call contexts on fresh trees, the data-document
// store behind it and one graph-area object bound to both, for the places
// where no application owns them: tests, benchmarks and tools. Destroying
// it stops the "Check" thread before anything it uses goes.

#include <memory>

#include "app/core/context_trees.h"
#include "app/core/root.h"
#include "app/data/document_service.h"
#include "app/data/documents.h"
#include "app/data/services_document_host.h"
#include "app/view/areas/mouser.h"

class CVQAreaWorld {
public:
    // loader: where the root's module host opens modules (null: the real files).
    explicit CVQAreaWorld(IVQLibraryLoader* loader = nullptr);
    ~CVQAreaWorld();
    CVQAreaWorld(const CVQAreaWorld&) = delete;
    CVQAreaWorld& operator=(const CVQAreaWorld&) = delete;

    CVQStatus* Context(int32_t index = 0) { return m_Trees.Contexts()->Context(index); }
    CVQRoot& Root() { return *m_pRoot; }
    CVQDocuments& Documents() { return *m_pDocuments; }
    CVQMouser& Areas() { return *m_pAreas; }

private:
    CVQContextTrees m_Trees;
    std::unique_ptr<CVQRoot> m_pRoot;
    std::unique_ptr<CVQServicesDocumentHost> m_pHost;
    std::unique_ptr<CVQDocuments> m_pDocuments;
    std::unique_ptr<CVQDocumentService> m_pService;
    std::unique_ptr<CVQMouser> m_pAreas;
};
