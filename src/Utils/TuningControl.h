// The tuned-value tree: every number the renderer, scene, effects, units and
// sounds read by dotted path ("Boids.NumBoids_1", "Sounds.WindMaxDist").
//
// Values are floats; an integer or boolean setting is a float with a kind mark
// (an integer is read by truncation, a boolean is on when not 0). A path that
// is asked for and not present is created on the spot with 0, so a lookup
// never fails. The tree is filled from the control file (resource
// "CONTROLFILE" 108), read and bound by every subsystem, edited by the on-screen
// tuning overlay and saved back to a file with five backups.
//
// Holders may keep the float reference that GetValue returns and read it every
// frame: branches, leaves and values live in node-stable storage, so the
// reference stays valid for the life of the store, whatever is added, removed
// or reloaded around it. The first value of a leaf is never destroyed.
//
// Thread: main thread only, no locks (rendering, scene set-up, input and Lua
// all run there). Callbacks run on the calling thread, inside the call that
// triggered them.
#pragma once

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TuningCanvas;
struct TuningDrawSettings;

class TuningControl
{
public:
    // Kind marks of a leaf (CLeafDescription::m_Kind).
    static constexpr int kKindFloat = 0;
    static constexpr int kKindInt = 1;
    static constexpr int kKindBool = 2;
    // Default precision exponent: options match within 0.5 x 10^-5.
    static constexpr int kDefaultPrecision = -5;
    // Parse modes of the control-file reader: what a "#" entry does.
    static constexpr int kSkipCommented = 0;   // commented entries are not loaded
    static constexpr int kLoadCommentedLive = 1; // loaded as live leaves
    static constexpr int kKeepCommented = 2;    // loaded and kept commented (the store's mode)

    class CNode;
    class CBranch;
    class CLeaf;
    class CTree;
    class CStructLoader;

    // Told of every overlay edit, before the callbacks bound to the path.
    class CChangeHandler
    {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnTunedValueChanged(const std::string& path, const float& value) = 0;
    };

    // A named choice of a leaf's value; the overlay can step through them.
    struct COption
    {
        std::string m_Label;  // an identifier: letter or "_", then letters, digits, "_"
        float m_Value = 0.0f;
    };

    // All of a leaf's settings besides its values.
    class CLeafDescription
    {
    public:
        int m_StepExponent = 0;                 // the overlay's step is 10^k; kept in -10..10
        int m_PrecisionExponent = kDefaultPrecision; // option match tolerance 0.5 x 10^n
        float m_Max = 0.0f;
        bool m_bHasMax = false;
        float m_Min = 0.0f;
        bool m_bHasMin = false;
        std::vector<COption> m_Options;
        int m_Kind = kKindFloat;
        bool m_bIsArray = false;
        bool m_bCommented = false;  // written behind "#", hidden in the overlay

        // Integer leaves get both exponents raised to at least 0, boolean
        // leaves get both set to 0; the step exponent is kept in -10..10 (the
        // range whose 10^k the file writes and reads back exactly).
        void Normalise();
        // 10^k computed in float (0.01 is 0.0099999998).
        float GetStep() const;
    };

    // One stored value of a leaf.
    class CValue
    {
    public:
        CValue(const CLeafDescription* description, float value);

        // Stores x as the current value, then clamps to the bounds and, for a
        // boolean leaf, makes it exactly 0.0 or 1.0.
        void Set(float x);
        void ClampAndNormalise();
        // Index of the first option within 0.5 x 10^precision of the value, or -1.
        int FindOption() const;
        // Display text: the edit text while typing, an option label in options
        // mode ("--Undefined--" when none matches), else "%.10f", "%i" (truncated)
        // or "false"/"true" by kind.
        std::string GetText() const;
        bool IsModified() const;
        // Commits the overlay's edit text: a number at its start is stored with
        // Set; the edit text and the options mode are cleared either way.
        void Parse();

        float m_LoadedValue = 0.0f;  // from the file, or the creation value
        float m_Value = 0.0f;        // what everybody reads and writes
        bool m_bRead = false;        // read by the program since it was loaded
        const CLeafDescription* m_pDescription = nullptr; // the owning leaf's
        bool m_bOptionsMode = false;
        bool m_bOptionsAllowed = true;
        std::string m_EditText;      // digits typed in the overlay, not committed yet
    };

    // Where the overlay cursor is: a node, the element of an array leaf (-1 for
    // the leaf's own row, 0 for a plain leaf) and the dotted path.
    struct CRowRef
    {
        CNode* m_pNode = nullptr;
        int m_Element = 0;
        std::string m_Path;
    };

    class CNode
    {
    public:
        virtual ~CNode() = default;
        virtual bool IsLeaf() const = 0;
        virtual void SetExpanded(bool expanded) { m_bExpanded = expanded; }
        virtual bool IsExpanded() const { return m_bExpanded; }
        // Rows this node takes in the overlay list (0 when hidden).
        virtual int CountRows() const = 0;
        // The row'th row below this node (0 = the node itself); prefix is this node's path.
        virtual CRowRef GetRow(int row, const std::string& prefix) = 0;
        // Appends this node's control-file entry lines; prefix is its dotted path
        // (empty for the root).
        virtual void WriteValues(std::string& out, const std::string& prefix) const = 0;
        // Appends the "%path" lines of this node and everything below it.
        virtual void WriteExpanded(std::string& out, const std::string& prefix) const = 0;
        virtual bool IsCommented() const = 0;
        virtual bool IsVisible() const = 0;
        // Comments the leaf, or every leaf below a branch.
        virtual void Comment() = 0;
        virtual void SetFilterMatch(bool match) = 0;
        // Clears the selected flag here and below.
        virtual void ClearSelected() { m_bSelected = false; }

        bool m_bExpanded = false;  // set by the user or by a loaded "%" line
        bool m_bSelected = false;  // under the overlay cursor
    };

    class CLeaf final : public CNode
    {
    public:
        CLeaf();
        CLeaf(const CLeaf&) = delete;
        CLeaf& operator=(const CLeaf&) = delete;

        bool IsLeaf() const override { return true; }
        int CountRows() const override;
        CRowRef GetRow(int row, const std::string& prefix) override;
        void WriteValues(std::string& out, const std::string& prefix) const override;
        void WriteExpanded(std::string& out, const std::string& prefix) const override;
        bool IsCommented() const override { return m_Description.m_bCommented; }
        bool IsVisible() const override { return !m_Description.m_bCommented && m_bFilterMatch; }
        void Comment() override { m_Description.m_bCommented = true; }
        void SetFilterMatch(bool match) override { m_bFilterMatch = match; }

        // Copies the (normalised) description and replaces the values, one per
        // float (loaded = current, not read). The value objects already there
        // are updated in place, so references into them stay valid; an empty
        // list leaves one value 0.0.
        void Assign(const CLeafDescription& description, const std::vector<float>& values);
        // Steps an element: to another option in options mode (wrapping both
        // ways), else by steps x 10^k; then clamps and normalises.
        void StepValue(int element, int steps);
        // Changes the step exponent by delta (then normalises).
        void ChangeStep(int delta);
        // Inserts a 0.0 value after the given element (-1: at the front). The
        // front value object stays first in memory terms: inserting at the front
        // moves its contents back one place instead of moving it.
        void InsertValue(int after);
        // Erases an element when at least two remain; false otherwise.
        bool RemoveValue(int element);

        int GetValueCount() const { return static_cast<int>(m_Values.size()); }
        CValue& GetValue(int element) { return *m_Values[static_cast<std::size_t>(element)]; }
        const CValue& GetValue(int element) const { return *m_Values[static_cast<std::size_t>(element)]; }
        CValue& GetFirst() { return *m_Values.front(); }
        // Clears the commented flag (the leaf is saved live again).
        void MarkUsed() { m_Description.m_bCommented = false; }
        bool IsModified() const;

        bool m_bFilterMatch = true;
        CLeafDescription m_Description;
        int m_SelectedElement = 0;  // array element under the cursor, -1 for the leaf's own row

    private:
        void PointValuesAtDescription();

        // unique_ptr nodes: an element never moves when others come and go.
        std::vector<std::unique_ptr<CValue>> m_Values;
    };

    class CBranch final : public CNode
    {
    public:
        using BranchList = std::list<std::pair<std::string, CBranch>>;
        using LeafList = std::list<std::pair<std::string, CLeaf>>;

        CBranch() = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        bool IsLeaf() const override { return false; }
        // Own flag, auto-expanded flag, or the auto-expanded flag of any branch below.
        bool IsExpanded() const override;
        int CountRows() const override;
        CRowRef GetRow(int row, const std::string& prefix) override;
        void WriteValues(std::string& out, const std::string& prefix) const override;
        void WriteExpanded(std::string& out, const std::string& prefix) const override;
        bool IsCommented() const override;
        bool IsVisible() const override;
        void Comment() override;
        void SetFilterMatch(bool match) override;
        void ClearSelected() override;

        // Exact-name lookups (case included); null when absent.
        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        // Appended at the end of the list when absent.
        CBranch& GetOrAddBranch(const std::string& name);
        CLeaf& GetOrAddLeaf(const std::string& name, bool asArray);

        // Sets the own expanded flag of every branch below (not this one) and every leaf.
        void SetExpandedBelow(bool expanded);
        // Any leaf here or below with a value that differs from its loaded value.
        bool IsModified() const;
        // The row of a node below this one (0 = this branch), or -1 when hidden or absent.
        int FindRow(const CNode* node, int element) const;

        // Children in insertion order. The nodes may be changed through the
        // non-const lists, never the lists themselves: the name index follows
        // only GetOrAddBranch and GetOrAddLeaf.
        const BranchList& Branches() const { return m_Branches; }
        const LeafList& Leaves() const { return m_Leaves; }
        BranchList& Branches() { return m_Branches; }
        LeafList& Leaves() { return m_Leaves; }

        bool m_bAlwaysShown = false;  // the root only
        bool m_bAutoExpanded = false; // set by the overlay filter

    private:
        BranchList m_Branches;
        LeafList m_Leaves;
        // The lists keep the file's order; these find a child by name without
        // walking them, so a control file with many leaves loads in linear
        // time. Keys view the names in the list nodes, which never move.
        std::unordered_map<std::string_view, CBranch*> m_BranchIndex;
        std::unordered_map<std::string_view, CLeaf*> m_LeafIndex;
    };

    // The path walker: splits dotted paths and finds or creates leaves.
    class CTree
    {
    public:
        explicit CTree(CBranch* root) : m_pRoot(root) {}

        // Splits at every "." (empty components count as names).
        static std::vector<std::string> SplitPath(const std::string& path);

        // The leaf at the path, created with its missing branches (a new leaf
        // holds one value 0.0, and is an array leaf when asArray).
        CLeaf& GetLeaf(const std::string& path, bool asArray = false);
        CLeaf& GetLeaf(const std::vector<std::string>& components, bool asArray = false);
        // The leaf at the path, or null; creates nothing.
        CLeaf* FindLeaf(const std::string& path);
        CLeaf* FindLeaf(const std::vector<std::string>& components);
        // The branch reached by walking every component, or null; creates nothing.
        CBranch* FindBranch(const std::vector<std::string>& components);

    private:
        CBranch* m_pRoot;
        std::vector<std::string> m_Components;  // scratch, refilled for every lookup
    };

    // A rewrite rule for bound paths (AddPathAlias). Defined with the code, so
    // that the many includers of this header do not parse <regex>.
    struct CPathAlias;

    // The overlay's name filter: dot-separated words; a leaf shows when its
    // name, or the name of a branch above it, contains the words in order
    // (upper-case substring match, see Apply).
    class CVisibleFilter
    {
    public:
        explicit CVisibleFilter(CBranch* root) : m_pRoot(root) {}

        // Splits the text into words (runs of letters, digits and "_" between
        // dots), clears every auto-expanded flag, sets the filter-match flag
        // of every leaf and the auto-expanded flag of the branches holding
        // matches, and rewrites the text as the words joined by "." (plus a
        // final "." when it ended with one; empty without words).
        void Apply();
        void Clear();
        void Append(char c);
        void SetText(const std::string& text);
        void RemoveLast();
        const std::string& GetText() const { return m_Text; }

        std::string m_Text;  // the key handler edits it directly, then calls Apply

    private:
        CBranch* m_pRoot;
    };

    using Callback1 = std::function<void(float)>;
    using Callback2 = std::function<void(float, float)>;
    using Callback3 = std::function<void(float, float, float)>;
    using Callback4 = std::function<void(float, float, float, float)>;
    using Callback5 = std::function<void(float, float, float, float, float)>;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // ---- Lookup and reading (all create what is missing, so all succeed) ----

    // Reference to the first value of the leaf at the path; clears its
    // commented flag and marks the value read. Writing through the reference
    // sets the value. Valid for the life of the store.
    float& GetValue(const std::string& path);
    // As GetValue, but a missing leaf is created as an array leaf; marks every
    // value read and returns a copy of them in order.
    std::vector<float> GetValues(const std::string& path);
    // True when a leaf exists at the path (commented or not); creates nothing.
    bool Exists(const std::string& path);
    // A missing leaf is created holding defaultValue (its loaded value stays
    // 0.0, so IsModified then reports true); then as GetValue.
    float& GetValueOrDefault(float defaultValue, const std::string& path);
    float& GetValueOrDefault(const std::string& path, float defaultValue) { return GetValueOrDefault(defaultValue, path); }
    // True when any leaf's current value differs from its loaded value by more
    // than FLT_EPSILON. Leaves hidden by the overlay filter count too, so an
    // active filter never hides an edit from the save on quit.
    bool IsModified() const;
    // Not owned; null (the default) means nobody is told of overlay edits.
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    CTree& GetTree() { return *m_pTree; }
    CBranch& GetRoot() { return m_Root; }

    // ---- Binding ----
    // Each form stores the callback, reads its leaves (creating them) and calls
    // it at once with the current first values in path order. Callbacks of one
    // path run in registration order. An empty callback is logged and ignored.

    // Each form answers the stored binding (null when ignored): an owner that
    // dies before the store hands it to RemoveCallback.
    using Binding = std::shared_ptr<const void>;
    std::shared_ptr<const Callback1> RegisterCallback(const std::string& path, Callback1 callback);
    Binding RegisterCallback2(const std::string& path1, const std::string& path2, Callback2 callback);
    Binding RegisterCallback3(const std::string& path1, const std::string& path2, const std::string& path3,
                              Callback3 callback);
    Binding RegisterCallback4(const std::string& path1, const std::string& path2, const std::string& path3,
                              const std::string& path4, Callback4 callback);
    Binding RegisterCallback5(const std::string& path1, const std::string& path2, const std::string& path3,
                              const std::string& path4, const std::string& path5, Callback5 callback);

    // Calls the one-value callbacks of exactly this path with its first value,
    // then the entries of the two- to five-path tables stored under it with all
    // their current values. Missing leaves are created with 0.
    void NotifyPath(const std::string& path);
    // The overlay's notice after an edit: the change handler (when set), then
    // as NotifyPath, the one-value callbacks receiving value itself.
    void OnValueChanged(float value, const std::string& path);
    // Every callback with its current values: one-value table in path order,
    // then tables 2 to 5 (an N-path entry is called N times). The change
    // handler is not told.
    void NotifyAll();
    // Adds a rewrite rule (ECMAScript regular expression matched against the
    // whole path; "$1" or "\1" in the replacement stands for a group) and
    // re-binds the one-value callbacks whose paths it rewrites: they move to
    // the new path, the old leaf is commented, and the moved callbacks are
    // called with the new leaf's value. A rule equal to one already added is
    // not stored twice (the scene adds its rule again on every effect reload),
    // but the re-binding still runs. A pattern that does not compile is logged
    // and ignored.
    void AddPathAlias(const std::string& pattern, const std::string& replacement);
    // The first rule (in the order added) matching the whole path gives the
    // rewritten path; no match gives "".
    std::string RewritePath(const std::string& path) const;
    // Erases every binding whose path matches the expression.
    void RemoveCallbacks(const std::string& pattern);
    // Erases exactly this binding (as a RegisterCallback form answered it),
    // under every path it was stored under and whatever path an alias moved
    // it to; other bindings of the same paths stay. Null or unknown: nothing.
    void RemoveCallback(const Binding& binding);
    // How many bindings are stored under exactly this path, a many-path
    // binding counting once for each of its paths that is this one. An owner
    // gone without RemoveCallback leaves its bindings counted here.
    std::size_t CountBindings(const std::string& path) const;

    // ---- Control file (Utils/ControlFile.cpp) ----

    // Loads resource "CONTROLFILE" 108. Every line that fails is logged with its
    // line number and skipped; later lines still load. True when the resource
    // exists and every line parsed.
    bool LoadControlFile();
    // Loads the text of a control file (lines split at "\n") with the given
    // parse mode; the same per-line handling as LoadControlFile.
    bool LoadControlText(std::string_view text, int mode);
    // Loads a file; when it cannot be opened, falls back to the "CONTROLFILE"
    // resource with the given identifier. False when neither exists or a line failed.
    bool LoadControlFileOrResource(const std::string& fileName, int mode, int resourceId);
    // Loads a file; a missing file logs "ERROR: File '%s' not found" and gives false.
    bool LoadControlFileStrict(const std::string& fileName, int mode);
    // Loads a file opened by name through the main storage; a missing file
    // logs "ERROR: File '%s' not found" and gives false.
    bool LoadControlFileFromStorage(const std::string& name, int mode);
    // Writes the whole tree as control-file text: entry lines, expansion lines,
    // then the selection line.
    std::string WriteControlText() const;
    // Saves the tree: written to fileName + ".tmp", flushed to disk, then the
    // backups rotate (".bak5" dropped, ".bak1".."bak4" shifted up, the old
    // file becomes ".bak1") and the new file replaces the old atomically. A
    // relative fileName lands in the state folder ($XDG_STATE_HOME/tessaly/,
    // created when missing). False, with a log line, when the new file could
    // not be written completely or put in place; backup failures are logged only.
    bool SaveControlFile(const std::string& fileName);
    // Why the last SaveControlFile failed ("cannot save '<path>'"), empty
    // after a save that worked or before any. The overlay shows it.
    const std::string& GetSaveFailure() const { return m_SaveFailure; }

    // ---- Overlay state (the overlay draws and handles keys elsewhere) ----

    // Clears every selected flag, moves the cursor by delta rows (clamped to
    // the visible rows), selects that row's node and stores the element.
    void MoveCursor(int delta);
    // Expands the branches along the path, puts the cursor on the path's row
    // (the element's row of an array leaf for element >= 0), then MoveCursor(0).
    void SelectPath(const std::vector<std::string>& components, int element);
    // Own expanded flag of every branch but the root and every leaf; cursor to row 0.
    void SetExpandedAll(bool expanded);
    const CRowRef& GetSelection() const { return m_Selection; }
    int GetCursorRow() const { return m_CursorRow; }

    // ---- Overlay drawing and keys (Utils/TuningOverlay*.cpp) ----

    // The selected path, and " (" filter ")" when filtering, visible-rows + 2
    // lines above the cursor row; a failed save's text on the line above it.
    void DrawHeader(TuningCanvas& canvas, const TuningDrawSettings& settings);
    // The rows within the visible rows of the cursor row, from the root
    // (named " --------") down; the cursor row sits at the settings' position.
    void DrawTree(TuningCanvas& canvas, const TuningDrawSettings& settings);
    // DrawHeader, then DrawTree.
    void DrawOverlay(TuningCanvas& canvas, const TuningDrawSettings& settings);
    // A key-down (Windows virtual-key code) with Ctrl and Shift as the input
    // state has them now.
    void OnKeyDown(int key);
    // The same with the modifiers given.
    void OnKeyDown(int key, bool ctrl, bool shift);
    CVisibleFilter& GetFilter() { return m_Filter; }

    bool m_bShowDetails = true;  // the overlay's details flag

private:
    template <std::size_t N> struct CallbackEntry;
    template <std::size_t N> using CallbackTable = std::multimap<std::string, std::shared_ptr<const CallbackEntry<N>>>;

    template <std::size_t N, typename F>
    Binding RegisterN(CallbackTable<N>& table, const std::array<std::string, N>& paths, F callback);
    template <std::size_t N>
    void NotifyTable(const CallbackTable<N>& table, const std::string& path);
    template <std::size_t N>
    void NotifyTableAll(const CallbackTable<N>& table);
    template <std::size_t N>
    void CallEntry(const CallbackEntry<N>& entry);
    void CallTable1(const std::string& path, float value);
    void RebindAliases();
    template <std::size_t N>
    static void EraseBinding(CallbackTable<N>& table, const void* binding);
    // After a load: expand the root, move the cursor to the loaded selection.
    void FinishLoad();
    // Overlay keys: with Ctrl, with Shift, and the keys of the selected value.
    void OnFilterKey(int key);
    void OnShiftKey(int key);
    bool OnValueKey(int key, CLeaf& leaf, int element);
    // The change handler and callbacks told of the selected leaf's first value.
    void NotifySelected(CLeaf& leaf);
    // Puts the cursor back on the selected path after the filter changed.
    void ReselectPath();

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CTree> m_pTree;
    CBranch m_Root;
    CVisibleFilter m_Filter{&m_Root};
    CChangeHandler* m_pChangeHandler = nullptr;
    std::string m_SaveFailure;  // see GetSaveFailure
    CRowRef m_Selection;
    int m_CursorRow = 0;

    // Callables are shared: an N-path entry is stored once under each of its
    // paths, and a stateful callable stays one object when it is re-bound.
    std::multimap<std::string, std::shared_ptr<const Callback1>> m_Callbacks1;
    CallbackTable<2> m_Callbacks2;
    CallbackTable<3> m_Callbacks3;
    CallbackTable<4> m_Callbacks4;
    CallbackTable<5> m_Callbacks5;
    std::vector<CPathAlias> m_Aliases;
};
