#pragma once
// "Commander.File": the file menu of a host with a main window of its own
// (open, close, save, save as, save every spectrum of a map as its own
// file, the active view as a picture), entirely through the host's
// operations. A host without them (this
// system's exchange host) makes every command end early.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/common/zmb_object.h"

class CZMBFileCommander : public CZMBCommanderBase {
public:
    enum Command : int32_t {
        kOpen = 57601,
        kClose = 57602,
        kSave = 57603,
        kSaveAs = 57604,
        kSaveCopyAs = 57611,
        kExportPicture = 57612,
        kOpenPath = 57631,
    };
    explicit CZMBFileCommander(IZMBRoot* root);

    // data: for kOpenPath a pointer to a text pointer, set to the stored copy.
    // kOpenPath answers its result; every other command S_OK; other ids E_FAIL.
    HRESULT OnCommand(int32_t id, void* data) override;
    // *enabled for kSaveCopyAs (the active object has more than one
    // dimension) and kExportPicture (always); E_FAIL for other ids and a
    // null state.
    HRESULT OnUpdateCommand(int32_t id, int32_t* enabled, int32_t) override;

    HRESULT OpenPath(const char* path);
    // Every spectrum of a map to a file of its own: "<path>_i_j<ext>".
    HRESULT SaveSplit(IZMBObject* object, const std::string& path, IZMBFileFilter* filter);
    // The active view as a Windows metafile picture, the file chosen in a
    // save dialog (its folder remembered). E_FAIL when cancelled or when the
    // picture cannot be drawn or written (then said through the host).
    HRESULT ExportPicture();

    // [0] filter of the last single save, [1] of the last open, [2] folder
    // of the last file, [3] filter of the last save of several objects.
    std::string m_Remembered[4];
    std::string m_LastOpened;
    std::string m_PictureFolder;

private:
    struct Filter {
        std::string className;
        IZMBFileFilter* filter;
    };
    std::vector<Filter> Filters() const;
    HRESULT SaveCommand(bool all, bool split);
    HRESULT RunFileDialog(bool open, IZMBObject** objects, int32_t count, bool split);
    // The dialog's options area shows filter's panel (none for no filter),
    // the panel shown before taken down first.
    void UpdateOptions(IZMBFileFilter* filter, intptr_t area);
    void Loaded(IZMBObject** objects, int32_t count, const std::string& path);
    static int32_t Dims(IZMBObject* object);

    IZMBRoot* m_pRoot;
    int32_t m_nBusy = 0;
    intptr_t m_OptionsArea = 0;  // the window showing a panel, or 0
};
