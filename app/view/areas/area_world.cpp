/*
 * Builds a root, a document store and graph areas that work without an application, and publishes
 * the last two as root services. Destruction stops the checks, withdraws the services and frees
 * the objects in reverse order of construction.
 */
#include "app/view/areas/area_world.h"

CVQAreaWorld::CVQAreaWorld(IVQLibraryLoader* loader)
    : m_pRoot(std::make_unique<CVQRoot>(0, loader)),
      m_pHost(std::make_unique<CVQServicesDocumentHost>(m_pRoot->Services())),
      m_pDocuments(std::make_unique<CVQDocuments>(m_pHost.get())),
      m_pService(std::make_unique<CVQDocumentService>(*m_pDocuments)),
      m_pAreas(std::make_unique<CVQMouser>(*m_pRoot)) {
    m_pRoot->SetContexts(m_Trees.Contexts());
    VQServices services = m_pRoot->Services();
    services.pDocuments = m_pService.get();
    services.pAreas = m_pAreas.get();
    m_pRoot->SetServices(services);
}

CVQAreaWorld::~CVQAreaWorld() {
    m_pAreas->StopChecks();
    m_pRoot->SetServices(VQServices{});
    m_pAreas.reset();
    m_pService.reset();
    m_pDocuments.reset();
    m_pHost.reset();
    m_pRoot.reset();
}
