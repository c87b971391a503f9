/*
 * Gives the two tree builders one writer for a TReplyTree's node array, value pool, ID
 * declarations and verdict. Nodes are appended in document order. BeginDocument puts the document
 * at index 0. Add appends each node with End just past itself, and Close or EndDocument later set
 * End to the node count then reached, so a node's subtree is the index range [node, End). Values
 * go into the shared pool through PoolBegin followed by PoolAppend. Fail calls Reset and records a
 * not-well-formed verdict with its message and offset.
 */
#pragma once
// What the two builders of a reply's tree share. Not for other users.

#include <string>
#include <string_view>
#include <unordered_set>

#include "reply/query/ReplyTree.h"

struct TReplyTree::TBuild {
    TReplyTree& Tree;
    explicit TBuild(TReplyTree& tree) : Tree(tree) {}

    std::vector<TTreeNode>& Nodes() { return Tree.FNodes; }

    uint32_t Intern(std::string_view name);

    void BeginDocument() {
        TTreeNode d;
        d.Kind = TTreeKind::Document;
        d.Parent = 0;
        // The document's Length spans the whole source, while its Begin keeps the default.
        d.Length = static_cast<uint32_t>(Tree.FSource->size());
        Tree.FNodes.push_back(d);
    }
    void EndDocument() {
        // Setting End to the final node count makes every node a descendant of the document at
        // index 0.
        Tree.FNodes[0].End = static_cast<uint32_t>(Tree.FNodes.size());
        Tree.FVerdict.WellFormed = true;
    }
    uint32_t Add(TTreeKind kind, uint32_t parent, uint64_t begin, uint64_t length, uint32_t name) {
        TTreeNode n;
        n.Kind = kind;
        n.Parent = parent;
        n.Begin = static_cast<uint32_t>(begin);
        n.Length = static_cast<uint32_t>(length);
        n.Name = name;
        const uint32_t i = static_cast<uint32_t>(Tree.FNodes.size());
        // End = i + 1 marks a leaf until Close widens it. For example, a text node added at index
        // 5 covers [5, 6).
        n.End = i + 1;
        Tree.FNodes.push_back(n);
        return i;
    }
    void Close(uint32_t e, uint64_t end) {
        TTreeNode& n = Tree.FNodes[e];
        n.End = static_cast<uint32_t>(Tree.FNodes.size());
        // Length is measured from the node's Begin. For example, Begin 10 and end 42 give Length
        // 32.
        n.Length = static_cast<uint32_t>(end - n.Begin);
    }
    void Extend(uint32_t i, uint64_t end) {
        TTreeNode& n = Tree.FNodes[i];
        // This only grows the node: an end at or before Begin + Length leaves the length
        // unchanged.
        if (end > n.Begin + uint64_t{n.Length}) n.Length = static_cast<uint32_t>(end - n.Begin);
    }
    void Pool(uint32_t i, std::string_view value) {
        PoolBegin(i);
        PoolAppend(i, value);
    }
    void PoolBegin(uint32_t i) {
        TTreeNode& n = Tree.FNodes[i];
        // With this flag set, Value is an offset into the pool, and ValueLength counts the bytes
        // appended after it.
        n.Flags = kValuePooled;
        n.Value = static_cast<uint32_t>(Tree.FPool.size());
        n.ValueLength = 0;
    }
    void PoolAppend(uint32_t i, std::string_view value) {
        // Pool offsets and lengths are 32-bit, so a pool that would reach UINT32_MAX bytes fails
        // as out of memory instead of wrapping.
        if (Tree.FPool.size() + value.size() >= UINT32_MAX) throw std::bad_alloc();
        Tree.FPool.append(value.data(), value.size());
        Tree.FNodes[i].ValueLength += static_cast<uint32_t>(value.size());
    }
    void DeclareId(std::string_view element, std::string_view attribute) {
        // The element name and attribute name are joined by a 0x01 byte, so the pair makes one set
        // key.
        IdDecls().insert(std::string(element) + '\x01' + std::string(attribute));
    }
    std::unordered_set<std::string>& IdDecls();
    void Fail(TMessage message, uint64_t offset) {
        Reset();
        Tree.FVerdict.WellFormed = false;
        Tree.FVerdict.Message = std::move(message);
        Tree.FVerdict.Offset = offset;
    }
    void Reset();
};

// The project's own parser: true with the tree built, or false (the tree
// left for expat) for a reply it does not take or finds not well-formed.
bool BuildTreeFast(TReplyTree::TBuild& build);
void BuildTreeWithExpat(TReplyTree::TBuild& build);
