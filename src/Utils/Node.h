// The settings tree that travels between the settings front end and the main
// program through the registry.
//
// A Node holds named entries in byte-wise name order; each entry (NodeValue)
// is a float, an integer, a text, a child node or empty. Paths address
// entries through the tree with "/" between names. In the registry a node is
// a key, a child node a subkey and every other entry a REG_SZ value whose text
// starts with its type number: "1: 0.500000", "2: 1", "3: de".
//
// Main thread only; nothing here takes locks (the registry store has its own).
#pragma once

#include "Platform/Registry.h"

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>

class Node;

struct NodeValue
{
    enum Type : int
    {
        TypeNode = 0,
        TypeFloat = 1,
        TypeInt = 2,
        TypeString = 3,
        TypeEmpty = 4,
    };

    // Makers. FromNode adopts a node created with new: the tree that holds the
    // value owns it from then on (copies of the value share it).
    static NodeValue FromNode(Node* node);
    static NodeValue FromFloat(float value);
    static NodeValue FromInt(int value);
    static NodeValue FromString(const std::string& text);
    static NodeValue FromEmptyString();

    // Readers: the field when the type matches, else 0, false, "" or null.
    int GetInt() const { return m_Type == TypeInt ? m_iValue : 0; }
    bool GetBool() const { return m_Type == TypeInt && m_iValue != 0; }
    float GetFloat() const { return m_Type == TypeFloat ? m_fValue : 0.0f; }
    std::string GetString() const { return m_Type == TypeString ? m_sValue : std::string(); }
    Node* GetNode() const { return m_Type == TypeNode ? m_pNode.get() : nullptr; }
    int GetType() const { return m_Type; }

    std::shared_ptr<Node> m_pNode;  // the child node, type 0 only
    float m_fValue = 0.0f;
    int m_iValue = 0;
    std::string m_sValue;
    int m_Type = TypeEmpty;
};

class Node
{
public:
    // Thrown by Get when a path runs through an entry that is not a child node.
    struct KeyNotFound : std::exception
    {
        const char* what() const noexcept override { return "Node::KeyNotFound"; }
    };

    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The entry at path, creating what is missing: a missing inner name becomes
    // a child node, a missing last name an empty value. Empty names are
    // ordinary names. Throws KeyNotFound when the path passes through an entry
    // that is not a child node. The reference stays valid until the entry is
    // removed or replaced.
    NodeValue& Get(const std::string& path);

    // Get(path), unless that value is empty: then Get(fallbackPath). The first
    // path is left in the tree as an empty value when it was missing.
    NodeValue& GetWithFallback(const std::string& path, const std::string& fallbackPath);

    // True when every name of path exists, every inner one is a child node and
    // the last entry has exactly the given type. Creates nothing.
    bool HasKey(const std::string& path, int type) const;

    // Writes every entry below rootKey\subKey (created when missing), in name
    // order: child nodes as subkeys, values as REG_SZ texts without a
    // terminating zero. Empty values are not written; a text entry that is
    // empty removes the text value stored under its name before, so a cleared
    // setting does not come back. Other values under the key stay. It is one
    // save: the store writes the whole tree in one file replacement when the
    // key is flushed at the end. False when a key cannot be created, a value
    // cannot be set or the save does not reach the disk (the store's
    // RegGetLastWriteFailure says why).
    bool SaveToRegistry(HKEY rootKey, const std::string& subKey);

    // Reads rootKey\subKey into the tree: subkeys become child nodes, REG_SZ
    // texts "1: ", "2: " and "3: " become floats, integers and texts (a text
    // runs up to its first tab). Values of other programs, unknown prefixes,
    // numbers that do not parse and names that address no entry are skipped;
    // the last two with a "SETTINGS:" log line. False when a key cannot be
    // opened; what was read before stays.
    bool LoadFromRegistry(HKEY rootKey, const std::string& subKey);

    // The text form: per entry a path line, a type line and (types 1-3) a value
    // line, in name order. Nothing in the programs uses it; kept for
    // inspection tools. The lines have no escapes, so an entry whose path or
    // text holds a line feed, or ends in a carriage return, would not read
    // back: it is left out with a "SETTINGS:" log line naming it, and the rest
    // is written. False when the file cannot be written or an entry was left
    // out.
    bool SaveToFile(const std::string& filePath) const;
    // Reads every record, lines of any length. A record that cannot be read
    // (a type or value that does not read, or one that lost its path, type or
    // value line) is skipped with a "SETTINGS:" log line naming it and its
    // line (one without its path line by its type and value). The records are
    // told apart by reading the whole file the way that skips the fewest, so
    // the records after a damaged one are read as written and none is made up
    // from the lines that moved into its place. Among ways that skip as many,
    // the one whose paths look more like written ones wins: no numbers for
    // paths and, in a file whose other records are in the order SaveToFile
    // writes them, that order. A file SaveToFile wrote is read as written
    // (but for floats that are not finite, which are skipped): it splits
    // into whole records in one way only, and that way skips nothing. Some
    // losses leave lines that read as well another way, and that way may be
    // taken: a float or integer written "4" that lost its type line reads as
    // an empty entry; after a text that could be a path there (in order, or
    // last in the file), a record that lost its path line reads as the text's
    // record having lost its value line, with the text for the path; and
    // settings named by numbers weaken the rules above. False when the file
    // cannot be opened.
    bool LoadFromFile(const std::string& filePath);

    // Removes every entry. Child nodes that nothing else shares are freed.
    void DestroyMap() { m_Map.clear(); }

    const std::map<std::string, NodeValue>& GetMap() const { return m_Map; }

private:
    // False when an entry was left out (logged).
    bool SaveEntriesToFile(std::FILE* file, const std::string& prefix, const std::string& filePath) const;
    void LoadValueFromRegistry(const std::string& name, const std::string& text);

    std::map<std::string, NodeValue> m_Map;
    bool m_bWow64View = false;  // open keys in the 64-bit view (see IsWow64)
};
