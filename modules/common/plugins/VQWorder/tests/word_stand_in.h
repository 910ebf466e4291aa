/*
 * Tests start from an Application, which owns one Document by value; the node objects handed out
 * through Invoke read and change that document. A call arrives at Node::Invoke, which puts the
 * arguments in order and passes them to the Member or Put of the class concerned. Strong
 * references run downwards, from the document's lists to pictures and tables and on to cells,
 * ranges and comments, while the pointers back up are raw. The Application therefore has to
 * outlive the nodes obtained from it. Collections count from 1, and an identifier a class does not
 * know gives DISP_E_MEMBERNOTFOUND.
 */
#pragma once
// A stand-in of the word processor's automation objects for the word
// export's tests (test support, never staged): an application with its
// active document, whose inline pictures, floating pictures and tables with
// cells and comments answer the members the export calls, by dispatch
// identifier. A document keeps what it holds in plain lists the tests read.

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace word_stand_in {

namespace com = kestrola::com;
using com::ComPtr;
using com::IDispatch;
using com::Variant;

// Late binding by identifier only: arguments come first to last.
class Node : public com::Object<IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    // Names are not resolved, so a caller has to bring the identifiers itself.
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t, com::LCID, com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result,
                   com::EXCEPINFO*, uint32_t*) override {
        std::vector<Variant> args;
        // Automation passes arguments last to first. With three of them, args[0] is taken from
        // rgvarg[2] and args[2] from rgvarg[0], so the classes below can count from the left.
        if (params)
            for (uint32_t i = 0; i < params->cArgs; ++i) args.emplace_back(params->rgvarg[params->cArgs - 1 - i]);
        Variant out;
        // Only the property-put flag is looked at: method calls and property reads both go to
        // Member. A put hands on its first argument alone, or an empty value if it has none.
        const HRESULT hr = (flags & com::DISPATCH_PROPERTYPUT) ? Put(id, args.empty() ? Variant() : args[0])
                                                              : Member(id, args, out);
        if (result && hr == S_OK) {
            // The plain fields are copied to the caller and out is then blanked. Ownership moves
            // that way; otherwise the destructor of out would release the string or object the
            // caller has just received.
            static_cast<com::VARIANT&>(*result) = out;
            static_cast<com::VARIANT&>(out) = com::VARIANT();
        }
        return hr;
    }
    // Fills out and returns S_OK, or returns an error; after an error Invoke leaves the caller's
    // result untouched.
    virtual HRESULT Member(com::DISPID id, const std::vector<Variant>& args, Variant& out) = 0;
    // Classes without a writable property keep this refusal.
    virtual HRESULT Put(com::DISPID, const Variant&) { return DISP_E_MEMBERNOTFOUND; }

    // Anything but a string gives an empty text instead of an error.
    static std::u16string Text(const Variant& v) {
        return v.vt == VT_BSTR && v.bstrVal ? std::u16string(com::bstrView(v.bstrVal)) : std::u16string();
    }
    // Accepts the integer and floating types listed; other types count as 0, which the collections
    // then refuse as an index.
    static double Number(const Variant& v) {
        switch (v.vt) {
            case VT_I2: return v.iVal;
            case VT_I4: return v.lVal;
            case VT_R4: return v.fltVal;
            case VT_R8: return v.dblVal;
            default: return 0;
        }
    }
};

// A ComPtr made within a larger expression lives to the end of that statement, so the new object
// is still there while a Variant is built from its raw pointer.
template <class T, class... A>
ComPtr<T> Make(A&&... args) {
    return ComPtr<T>(new T(std::forward<A>(args)...));
}

// Declared ahead because Comment, Comments and Range refer to one another; the bodies of Comment
// follow once Range is complete.
class Range;
class Comments;

class Comment final : public Node {
public:
    Comment(Comments* owner, std::u16string text);
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override;
    std::u16string text;
    // Not a ComPtr: the list already holds its comments strongly, and a strong pointer back would
    // keep both alive for good.
    Comments* owner;
};

class Comments final : public Node {
public:
    HRESULT Member(com::DISPID id, const std::vector<Variant>& args, Variant& out) override {
        if (id == 2) {
            out = Variant(static_cast<int32_t>(items.size()));
            return S_OK;
        }
        if (id == 0) {
            // Valid indices run from 1 to the size. With two comments, 1 and 2 are answered, while
            // 0 and 3 give DISP_E_BADINDEX.
            const size_t i = static_cast<size_t>(Number(args.at(0)));
            if (i < 1 || i > items.size()) return DISP_E_BADINDEX;
            out = Variant(static_cast<IDispatch*>(items[i - 1].get()));
            return S_OK;
        }
        if (id == 4) {
            // The text is the second argument; the first is not looked at. The comment goes to the
            // end of the list, and the caller gets that same object.
            items.push_back(Make<Comment>(this, Text(args.at(1))));
            out = Variant(static_cast<IDispatch*>(items.back().get()));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    std::vector<ComPtr<Comment>> items;
};

// A place in the document: a cell's text with its comments, or the point of
// the selection (its place number).
class Range final : public Node {
public:
    // Each Range starts with an empty comment list of its own. Comments last only where the same
    // Range is kept, as a Cell does.
    explicit Range(int32_t place = 0) : place(place), comments(Make<Comments>()) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        if (id == 0) {
            out = Variant(text);
            return S_OK;
        }
        if (id == 56) {
            out = Variant(static_cast<IDispatch*>(comments.get()));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT Put(com::DISPID id, const Variant& v) override {
        if (id != 0) return DISP_E_MEMBERNOTFOUND;
        // Replaces the whole text and leaves the comments as they are; a value that is no string
        // empties it.
        text = Text(v);
        return S_OK;
    }
    // Read when an inline picture is inserted, to find its position among the others.
    int32_t place;
    std::u16string text;
    ComPtr<Comments> comments;
};

inline Comment::Comment(Comments* owner, std::u16string text) : text(std::move(text)), owner(owner) {}
inline HRESULT Comment::Member(com::DISPID id, const std::vector<Variant>&, Variant& out) {
    if (id == 1003) {
        // The caller gets a new Range with a copy of the text, so writing to it does not change
        // the comment.
        const ComPtr<Range> range = Make<Range>();
        range->text = text;
        out = Variant(static_cast<IDispatch*>(range.get()));
        return S_OK;
    }
    if (id == 10) {
        auto& items = owner->items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == this) {
                // The list may hold the last reference to this comment, so a second one keeps it
                // alive during the erase. After the break no member is touched any more.
                const ComPtr<Comment> keep = items[i];
                items.erase(items.begin() + static_cast<long>(i));
                break;
            }
        // A comment that is no longer in the list reports success too, so deleting twice does no
        // harm.
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

// Picture stores only a pointer to the document, so the name is enough here; Document in turn
// needs Picture for its lists.
struct Document;

// An inline picture at a place, or a floating one at a position.
class Picture final : public Node {
public:
    Picture(Document* doc, bool floating) : doc(doc), floating(floating) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>& args, Variant& out) override;
    // Only the alternative text can be written through the interface; size and position are fixed
    // when the picture is made.
    HRESULT Put(com::DISPID id, const Variant& v) override {
        if (id == 131) {
            alternativeText = Text(v);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    // Takes this picture out of the document's list of it ("Delete").
    void RemoveFrom(std::vector<ComPtr<Picture>>& list);

    Document* doc;
    // Chooses the set of identifiers that Member answers, and with it the list that a deletion
    // works on.
    bool floating;
    std::u16string file, alternativeText;
    int32_t place = 0;
    // Inline pictures keep this default size, since their insertion passes none on; floating ones
    // get all four values from the call.
    float left = 0, top = 0, width = 360, height = 240;
    // A strong reference, so the place a floating picture is tied to lives as long as the picture.
    ComPtr<IDispatch> anchor;
    int32_t wrap = 0;
};

// A view without state of its own: each request makes a new one, and the value lives in the
// picture, so what one view writes the next one reads.
class WrapFormat final : public Node {
public:
    explicit WrapFormat(Picture* picture) : picture(picture) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        if (id != 100) return DISP_E_MEMBERNOTFOUND;
        out = Variant(picture->wrap);
        return S_OK;
    }
    HRESULT Put(com::DISPID id, const Variant& v) override {
        if (id != 100) return DISP_E_MEMBERNOTFOUND;
        picture->wrap = static_cast<int32_t>(Number(v));
        return S_OK;
    }
    // Raw, so the picture must outlive the view.
    Picture* picture;
};

// Answers a count taken when the object was made; it does not follow later changes.
class Counted final : public Node {
public:
    explicit Counted(int32_t n) : n(n) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        if (id != 2) return DISP_E_MEMBERNOTFOUND;
        out = Variant(n);
        return S_OK;
    }
    int32_t n;
};

class Cell final : public Node {
public:
    // The one Range of the cell is made here and handed out on every request, which is why text
    // and comments written through it are still there the next time.
    Cell() : range(Make<Range>()) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        if (id != 0) return DISP_E_MEMBERNOTFOUND;
        out = Variant(static_cast<IDispatch*>(range.get()));
        return S_OK;
    }
    ComPtr<Range> range;
};

class Table final : public Node {
public:
    Table(int32_t rows, int32_t columns) : rows(rows), columns(columns) {
        // The cells are created at once, row by row, in the order At relies on. The largest table
        // a Collection allows has 32767 * 63 = 2064321 of them, which fits the 32-bit product.
        for (int32_t i = 0; i < rows * columns; ++i) cells.push_back(Make<Cell>());
    }
    HRESULT Member(com::DISPID id, const std::vector<Variant>& args, Variant& out) override {
        switch (id) {
            case 17: {
                const int32_t r = static_cast<int32_t>(Number(args.at(0))), c = static_cast<int32_t>(Number(args.at(1)));
                // Checked here because At itself does not test its arguments.
                if (r < 1 || r > rows || c < 1 || c > columns) return DISP_E_BADINDEX;
                out = Variant(static_cast<IDispatch*>(At(r, c)));
                return S_OK;
            }
            case 100:
                // Columns and rows are answered as objects that carry the number, not as plain
                // numbers.
                out = Variant(static_cast<IDispatch*>(Make<Counted>(columns).get()));
                return S_OK;
            case 101:
                out = Variant(static_cast<IDispatch*>(Make<Counted>(rows).get()));
                return S_OK;
            case 119:
                out = Variant(title);
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }
    HRESULT Put(com::DISPID id, const Variant& v) override {
        if (id != 119) return DISP_E_MEMBERNOTFOUND;
        title = Text(v);
        return S_OK;
    }
    // Turns row and column, both from 1, into a list index: in a table of 3 columns, row 2 and
    // column 1 give (2 - 1) * 3 + 0 = 3. A test that calls it directly has to stay within rows and
    // columns.
    Cell* At(int32_t r, int32_t c) const { return cells[static_cast<size_t>((r - 1) * columns + (c - 1))].get(); }
    int32_t rows, columns;
    std::vector<ComPtr<Cell>> cells;
    std::u16string title;
};

// The plain record behind all nodes: tests set selection and refusePictures before a call and read
// the lists after it.
struct Document {
    std::vector<ComPtr<Picture>> inlines, floating;
    std::vector<ComPtr<Table>> tables;
    int32_t tableRequests = 0;  // tables asked for, made or refused
    int32_t selection = 1;  // the selection's place
    std::vector<std::u16string> inserted;  // every picture file put in, in order
    bool refusePictures = false;  // the word processor refuses every new picture
};

// One class serves the three lists; kind decides which list is read and which identifiers count.
// It is a view on the document, so a Collection obtained earlier sees later insertions.
class Collection final : public Node {
public:
    enum Kind { kInline, kFloating, kTables };
    Collection(Document* doc, Kind kind) : doc(doc), kind(kind) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>& args, Variant& out) override {
        const size_t n = kind == kInline ? doc->inlines.size() : kind == kFloating ? doc->floating.size() : doc->tables.size();
        // Inline pictures answer their count under 1, the two other collections under 2.
        if ((kind == kInline && id == 1) || (kind != kInline && id == 2)) {
            out = Variant(static_cast<int32_t>(n));
            return S_OK;
        }
        if (id == 0) {
            const size_t i = static_cast<size_t>(Number(args.at(0)));
            // With an empty list n is 0, so every index is refused.
            if (i < 1 || i > n) return DISP_E_BADINDEX;
            IDispatch* item = kind == kInline     ? static_cast<IDispatch*>(doc->inlines[i - 1].get())
                              : kind == kFloating ? static_cast<IDispatch*>(doc->floating[i - 1].get())
                                                  : static_cast<IDispatch*>(doc->tables[i - 1].get());
            out = Variant(item);
            return S_OK;
        }
        if ((kind == kInline && id == 100) || (kind == kFloating && id == 15)) {
            // The refusal comes before any change, so neither the lists nor inserted show the
            // attempt.
            if (doc->refusePictures) return DISP_E_EXCEPTION;
        }
        if (kind == kInline && id == 100) {
            const ComPtr<Picture> p = Make<Picture>(doc, false);
            p->file = Text(args.at(0));
            auto* range = dynamic_cast<Range*>(args.at(3).pdispVal);
            // An object that is not one of the Ranges above, or none, gives place 0, which sorts
            // ahead of the default selection at 1.
            p->place = range ? range->place : 0;
            // Inline pictures are in the order of their places in the text.
            auto at = doc->inlines.begin();
            while (at != doc->inlines.end() && (*at)->place <= p->place) ++at;
            // A picture at an occupied place goes behind those already there: with places 1, 3, 3,
            // 5 a new 3 lands at index 3, just before the 5.
            doc->inlines.insert(at, p);
            doc->inserted.push_back(p->file);
            out = Variant(static_cast<IDispatch*>(p.get()));
            return S_OK;
        }
        if (kind == kFloating && id == 15) {
            const ComPtr<Picture> p = Make<Picture>(doc, true);
            p->file = Text(args.at(0));
            // Arguments 3 to 6, counted from 0, are left, top, width and height; the two between
            // the file and these are not looked at.
            p->left = static_cast<float>(Number(args.at(3)));
            p->top = static_cast<float>(Number(args.at(4)));
            p->width = static_cast<float>(Number(args.at(5)));
            p->height = static_cast<float>(Number(args.at(6)));
            // The anchor is optional: without an object in this argument it stays null.
            if (args.at(7).vt == VT_DISPATCH) p->anchor = args.at(7).pdispVal;
            doc->floating.push_back(p);
            doc->inserted.push_back(p->file);
            out = Variant(static_cast<IDispatch*>(p.get()));
            return S_OK;
        }
        if (kind == kTables && id == 200) {
            // The word processor's own bounds: 1 to 32767 rows, 1 to 63 columns.
            const auto rows = static_cast<int32_t>(Number(args.at(1)));
            const auto columns = static_cast<int32_t>(Number(args.at(2)));
            // Counted before the bounds are tested, so that tests can tell a refused request from
            // one never made.
            ++doc->tableRequests;
            if (rows < 1 || rows > 32767 || columns < 1 || columns > 63) return DISP_E_EXCEPTION;
            const ComPtr<Table> t = Make<Table>(rows, columns);
            doc->tables.push_back(t);
            out = Variant(static_cast<IDispatch*>(t.get()));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    Document* doc;
    Kind kind;
};

// Looks for the object itself, not for equal contents, so a second picture of the same file stays.
// If the picture is not in the list nothing happens.
inline void Picture::RemoveFrom(std::vector<ComPtr<Picture>>& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) {
            const ComPtr<Picture> keep = list[i];  // alive until the erase is done
            list.erase(list.begin() + static_cast<long>(i));
            return;
        }
}

inline HRESULT Picture::Member(com::DISPID id, const std::vector<Variant>&, Variant& out) {
    // The same property has different identifiers for the two sorts: the height is 8 for an inline
    // picture and 109 for a floating one. Only the alternative text shares 131.
    if (!floating) {
        switch (id) {
            // A new Range that carries just the picture's place; its text and comments are empty.
            case 2: out = Variant(static_cast<IDispatch*>(Make<Range>(place).get())); return S_OK;
            case 8: out = Variant(height); return S_OK;
            case 9: out = Variant(width); return S_OK;
            case 131: out = Variant(alternativeText); return S_OK;
            // Takes the picture out of the document's list, while inserted still names its file. A
            // caller that holds a reference can go on using the object.
            case 102: RemoveFrom(doc->inlines); return S_OK;
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }
    switch (id) {
        case 109: out = Variant(height); return S_OK;
        case 111: out = Variant(left); return S_OK;
        case 123: out = Variant(top); return S_OK;
        case 128: out = Variant(width); return S_OK;
        case 131: out = Variant(alternativeText); return S_OK;
        case 303: out = Variant(static_cast<IDispatch*>(Make<WrapFormat>(this).get())); return S_OK;
        case 501: out = Variant(anchor.get()); return S_OK;
        case 11: RemoveFrom(doc->floating); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

class DocumentNode final : public Node {
public:
    explicit DocumentNode(Document* doc) : doc(doc) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        // Every identifier other than 6 and 62 falls to inline at first; the next check lets only
        // 68 through with that kind.
        const Collection::Kind kind = id == 6    ? Collection::kTables
                                      : id == 62 ? Collection::kFloating
                                                 : Collection::kInline;
        if (id != 6 && id != 62 && id != 68) return DISP_E_MEMBERNOTFOUND;
        out = Variant(static_cast<IDispatch*>(Make<Collection>(doc, kind).get()));
        return S_OK;
    }
    Document* doc;
};

class Selection final : public Node {
public:
    explicit Selection(Document* doc) : doc(doc) {}
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        if (id != 400) return DISP_E_MEMBERNOTFOUND;
        // The place is copied at the time of the request, so a Range obtained earlier does not
        // move when a test changes the document's selection.
        out = Variant(static_cast<IDispatch*>(Make<Range>(doc->selection).get()));
        return S_OK;
    }
    Document* doc;
};

class Application final : public Node {
public:
    HRESULT Member(com::DISPID id, const std::vector<Variant>&, Variant& out) override {
        switch (id) {
            case 3: out = Variant(static_cast<IDispatch*>(Make<DocumentNode>(&document).get())); return S_OK;
            case 5: out = Variant(static_cast<IDispatch*>(Make<Selection>(&document).get())); return S_OK;
            // Answers a count of one whatever the document holds.
            case 6: out = Variant(static_cast<IDispatch*>(Make<Counted>(1).get())); return S_OK;
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }
    // Nodes are given the address of this member, so a test has to hold the Application for as
    // long as it uses them.
    Document document;
};

}  // namespace word_stand_in
