// The OLE drop target of a frame window: accepts dragged text and file lists
// and hands them to the frame's views, resolving shortcut files to their
// targets. OLE holds the only reference; the object deletes itself when it is
// revoked. [ui thread]
#pragma once

#include <ole2.h>
#include <windows.h>

#include <cstdint>

class Frame;

class FrameDropTarget : public IDropTarget {
 public:
  explicit FrameDropTarget(Frame* frame);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point,
                                 DWORD* effect) override;
  virtual ~FrameDropTarget();

  int32_t refCount;
  bool accepting;
  Frame* frame;  // not owned
};

// Replaces a file name ending in ".lnk" (any case) by the short path of the
// shortcut's target, in place; `name` holds 1024 bytes. Any other name, or a
// shortcut that cannot be read, stays as it is. Needs COM initialised.
void resolveShortcut(char* name);
