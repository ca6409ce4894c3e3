/*
 * Shows an installer text over a dialog control in one of three ways, tried in order: a hosted web
 * browser fed the document from memory, a rich edit control formatted from it, or the control
 * itself holding the text stripped to plain. showText creates a child window whose WM_CREATE tries
 * the browser; BrowserSite is the browser's OLE site, owned by the view through its first
 * reference, and the window procedure sizes and tears it down. OLE is started once per view and
 * ended by destroyView.
 */
#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "ui/html_document.h"
#include "ui/html_rtf.h"
#include "ui/html_text.h"
#include "ui/win32/rich_html.h"

// The container side of the web browser control: the least an in-place object needs from its
// site, with every optional service declined.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
 public:
  // Starts with one reference, the one the view keeps in view.site and gives up at WM_DESTROY.
  explicit BrowserSite(HWND host) : hostWindow(host) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered with the client-site pointer, so every query for it yields the same
    // identity.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceFrame) *out = static_cast<IOleInPlaceFrame*>(this);
    else if (iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refCount; }
  // The last release also drops the browser object unless tearDownSite already has.
  STDMETHODIMP_(ULONG) Release() override {
    ULONG count = --refCount;
    if (count == 0) {
      if (browserObject) browserObject->Release();
      delete this;
    }
    return count;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, shared by the in-place site and the frame
  STDMETHODIMP GetWindow(HWND* window) override {
    // The host handle is handed out only while it is still a window.
    if (!IsWindow(hostWindow)) return S_FALSE;
    *window = hostWindow;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out is one more reference, for the caller to release.
    AddRef();
    *document = nullptr;
    RECT client;
    GetClientRect(hostWindow, &client);
    *position = client;
    *clip = client;
    info->cb = sizeof *info;
    info->fMDIApp = FALSE;
    info->hwndFrame = hostWindow;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }

  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    // No names are known to this dispatch, and Invoke finds no members.
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  ULONG refCount = 1;
  HWND hostWindow;
  // The reference from CoCreateInstance, owned by the site; null when creation failed or after
  // tearDownSite.
  IUnknown* browserObject = nullptr;
  // The area given to DoVerb at creation and updated at each WM_SIZE.
  RECT objectRect = {0, 0, 0, 0};
};

namespace {
const char kClassName[] = "KivHtmlClassName";
// Longest wait, in milliseconds, for the blank page's document.
const DWORD kDocumentWaitMs = 10000;

// Windows 95 has no UTF-8 support in its browser: the document stays ANSI there.
bool isWindows95() {
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
         (info.dwBuildNumber & 0xFFFF) < 1998;
}

// The browser control renders through the system's HTML library. Where that library is missing or
// switched off, the control is still made but never gets a document: the wait for it would only
// delay the dialog. The library is looked for in the system folder alone.
bool rendererAvailable() {
  // -1 until the first call; the answer, and the loaded library, are then kept for the process.
  static int available = -1;
  if (available < 0) {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // A system folder path of MAX_PATH or more counts as no renderer.
    available = length > 0 && length < MAX_PATH && lstrcatA(path, "\\mshtml.dll") && LoadLibraryA(path) ? 1 : 0;
  }
  return available == 1;
}

// The document for the view's text in a zero-filled movable block, or none. `utf8` tells whether
// it came out as UTF-8.
HGLOBAL makeDocument(const HtmlView& view, bool& utf8) {
  unsigned size = htmlBufferSize(unsigned(strlen(view.sourceText)));
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return nullptr;
  char* text = static_cast<char*>(GlobalLock(block));
  // Windows 95 gets the ANSI document; elsewhere utf8 stays true only when encodeDocumentUtf8
  // reports success.
  utf8 = !isWindows95();
  int charsetAt = buildHtmlDocument(view.sourceText, utf8, text);
  if (utf8) utf8 = encodeDocumentUtf8(text, size, charsetAt);
  GlobalUnlock(block);
  return block;
}

// Hands the document to the browser: a blank page first, then, once that page's document exists,
// the text streamed into it from memory.
void loadDocument(HtmlView& view) {
  if (!view.browser) return;
  BSTR blank = SysAllocString(L"about:blank");
  // The blank page gives the browser a document object to stream into; its navigation proceeds
  // while messages are pumped below.
  view.browser->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
  SysFreeString(blank);
  bool utf8;
  HGLOBAL block = makeDocument(view, utf8);
  if (!block) return;
  IStream* stream = nullptr;
  // With TRUE the stream frees the block when released; only a failed creation leaves it to be
  // freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  IDispatch* document = nullptr;
  DWORD start = GetTickCount();
  // Polls for the document up to kDocumentWaitMs, dispatching waiting messages and sleeping 10 ms
  // when none wait; the unsigned tick difference stays right across a counter wrap.
  while (FAILED(view.browser->get_Document(&document)) || !document) {
    document = nullptr;
    if (GetTickCount() - start >= kDocumentWaitMs) break;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      Sleep(10);
    }
  }
  if (document) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      // loaded is set only when both the reset and the load from the stream succeed; otherwise
      // showText turns to rich text.
      if (SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream))) view.loaded = true;
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}

void createBrowser(HtmlView& view, HWND window) {
  // The site is stored in the view before anything can fail, so WM_SIZE and WM_DESTROY find it
  // even without a browser object.
  BrowserSite* site = new BrowserSite(window);
  view.site = site;
  CLSID browserClass;
  if (SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &browserClass)))
    CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                     reinterpret_cast<void**>(&site->browserObject));
  IUnknown* object = site->browserObject;
  if (object) {
    IOleObject* ole = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
      // The site is attached before InitNew; the object is then activated in place, shown and
      // UI-activated with the site's rectangle.
      ole->SetClientSite(site);
      IPersistStreamInit* persist = nullptr;
      if (SUCCEEDED(object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
      }
      ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &site->objectRect);
      ole->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window, &site->objectRect);
      ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, &site->objectRect);
      ole->Release();
    }
    // The IWebBrowser2 pointer is a second reference, kept in the view and released at WM_DESTROY;
    // on failure the view's pointer is left null.
    if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&view.browser))))
      view.browser->put_Offline(1);
    else view.browser = nullptr;
  }
  // Called even without a browser; loadDocument then returns at once and loaded stays false.
  loadDocument(view);
}

void tearDownSite(BrowserSite* site) {
  IUnknown* object = site->browserObject;
  if (!object) return;
  IOleObject* ole = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  object->Release();
  // Nulling the pointer keeps the site's final Release from releasing the object again.
  site->browserObject = nullptr;
}

LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE stores the HtmlView passed to CreateWindowExA, so the later cases check
  // it.
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      view = static_cast<HtmlView*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
      break;
    case WM_CREATE: {
      // NT 4 and older come with browsers that cannot be hosted this way.
      int nt = ntMajorVersion();
      // Only when ntMajorVersion gives 0 or at least 5 and the renderer exists; otherwise no
      // browser is made and showText turns to rich text.
      if ((nt == 0 || nt >= 5) && rendererAvailable()) createBrowser(*view, window);
      break;
    }
    case WM_SIZE:
      if (view && view->site) {
        // The new client size becomes the object's position and clip rectangle.
        RECT r = {0, 0, LOWORD(lParam), HIWORD(lParam)};
        view->site->objectRect = r;
        IOleInPlaceObject* inPlace = nullptr;
        IUnknown* object = view->site->browserObject;
        if (object && SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
          inPlace->SetObjectRects(&r, &r);
          inPlace->Release();
        }
      }
      break;
    case WM_NOTIFY:
      // Rich edit link notifications go to handleRichLink; the rest reach DefWindowProcA.
      if (view && view->richText && handleRichLink(*view->richText, lParam)) return 0;
      break;
    case WM_DESTROY:
      if (!view) break;
      // The browser pointer is released before the site is torn down and its last view reference
      // given up, which may delete it.
      if (view->browser) view->browser->Release();
      view->browser = nullptr;
      if (view->site) {
        tearDownSite(view->site);
        view->site->Release();
        view->site = nullptr;
      }
      delete view->richText;
      view->richText = nullptr;
      // Also when the dialog takes the window with it: the view never keeps a dead handle.
      if (view->viewWindow == window) view->viewWindow = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Without a browser: the document formatted in a rich edit control that fills the viewer window.
bool showRichText(HtmlView& view, const RECT& area) {
  bool utf8;
  HGLOBAL block = makeDocument(view, utf8);
  if (!block) return false;
  // The rich edit path needs the UTF-8 document; with an ANSI one it is not tried and false comes
  // back.
  if (utf8) {
    MoveWindow(view.viewWindow, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
    view.richText = createRichHtml(view.viewWindow, static_cast<const char*>(GlobalLock(block)));
    GlobalUnlock(block);
  }
  // The block is freed as soon as createRichHtml returns, whether or not it made a control.
  GlobalFree(block);
  return view.richText != nullptr;
}
}  // namespace

void showText(HtmlView& view, HINSTANCE instance, HWND targetControl, const char* text) {
  // OLE and the common controls are set up once per view; destroyView ends OLE.
  if (!view.oleReady) {
    OleInitialize(nullptr);
    InitCommonControls();
    view.oleReady = true;
  }
  view.loaded = false;
  ShowWindow(targetControl, SW_HIDE);
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = viewWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  view.instance = instance;
  // Read by makeDocument during this call only and cleared at its end, so the view never holds the
  // caller's text.
  view.sourceText = text;

  HWND dialog = GetParent(targetControl);
  RECT r;
  GetWindowRect(targetControl, &r);
  // The control's rectangle in dialog coordinates; the view covers it, one pixel narrower on each
  // side.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // Any earlier view window is destroyed first, freeing its browser and rich text.
  closeView(view);
  view.viewWindow = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                    r.bottom - r.top, dialog, nullptr, instance, &view);
  // WM_CREATE, run inside CreateWindowExA, may already have loaded the browser; otherwise rich
  // text is tried.
  if (view.viewWindow && !view.loaded) view.loaded = showRichText(view, r);
  if (view.viewWindow && view.loaded) {
    ShowWindow(view.viewWindow, SW_SHOW);
    UpdateWindow(view.viewWindow);
  } else {
    // Neither browser nor rich text: the view goes and the original control is shown again.
    closeView(view);
    ShowWindow(targetControl, SW_SHOW);
    // The plain fallback: the text as HTML, stripped of its tags.
    size_t length = strlen(text);
    char* html = static_cast<char*>(malloc(htmlBufferSize(unsigned(length))));
    if (html) {
      memcpy(html, text, length + 1);
      // Plain text passes through plainToHtml first, so "a\r\n\r\nb" ends as "a\r\nb" and "a\r\nb"
      // as "a b".
      if (!looksLikeHtml(html)) plainToHtml(html);
      char* plain = htmlToPlain(html);
      SetWindowTextA(targetControl, plain);
      freeMemory(plain);
      freeMemory(html);
    }
  }
  view.sourceText = nullptr;
}

void closeView(HtmlView& view) {
  // DestroyWindow runs WM_DESTROY, which frees the browser, site and rich text and clears
  // viewWindow itself.
  if (view.viewWindow) DestroyWindow(view.viewWindow);
  view.viewWindow = nullptr;
}

void destroyView(HtmlView& view) {
  closeView(view);
  // Balances the OleInitialize of the first showText.
  if (view.oleReady) OleUninitialize();
  view.oleReady = false;
}
