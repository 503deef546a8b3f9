// Visitors that turn the dependency graph into work lists, and the one that
// unties it for release.
//
//   deployment order:   AssemblyGraphToList over AcceptBottomUp (dependencies
//                       first; a node is listed when first entered);
//   undeployment order: TopDownGraphToListVisitor over AcceptTopDown
//                       (dependents first; a node is listed when entered with
//                       all of its parents listed);
//   every node once:    AssemblyGraphToList over AcceptTopDown, then GetMap;
//   release:            DeleteParentVisitor over AcceptBottomUp, then the
//                       root's ReleaseChildren.
//
// The collecting visitors mark what they list as visited and clear the marks
// when destroyed. Each lets the walk skip the children of a node whose
// subtree cannot add anything to its list, so the lists come out in time
// linear in the graph, identical to those of a walk that enters a node once
// per path. For that, while a collecting visitor lives, it is the only one
// that marks the graph's nodes, and the links of the nodes it walks do not
// change between its walks; likewise for a node's walk scratch and the
// top-down list over promised links that stamps it.
#pragma once

#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/NodeTable.h"
#include "qo/vok/Vector.h"

// How a walk learns that links agree: every child holds the node
// among its parents and every parent holds it among its children, the same
// nodes on each side.
enum class GraphLinks {
  // Looked at on every walk, over the part of the graph it can reach.
  kChecked,
  // Promised by the caller, which keeps its graph so (the endpoint does);
  // over a graph that breaks the promise a list is unspecified and a
  // release may leave nodes that hold each other.
  kBothSides,
};

// Releases the parents of every node it enters. Over links promised to
// agree, a node the walk reaches again is known by its parents being gone
// (any other node it reaches keeps the one it came from), so no table of
// entered nodes is kept.
class DeleteParentVisitor final : public IAssemblyNodeVisitor {
 public:
  explicit DeleteParentVisitor(GraphLinks links = GraphLinks::kChecked) : m_links(links) {}

  HRESULT EnterNode(AssemblyNode* node) override;
  HRESULT LeaveNode(AssemblyNode* node) override;
  bool NeedsChildren(AssemblyNode* node, AssemblyWalk walk) override;
  void WalkStarted(AssemblyNode* start, AssemblyWalk walk) noexcept override;
  void WalkEnded() noexcept override;

 private:
  GraphLinks m_links;
  AssemblyNode* m_start = nullptr;
  // Nodes whose subtree this walk has already been through (checked links).
  NodeTable<bool> m_entered;
};

// Lists each node the first time it is entered; holds one reference on each.
class AssemblyGraphToList : public IAssemblyNodeVisitor {
 public:
  AssemblyGraphToList();
  virtual ~AssemblyGraphToList();
  AssemblyGraphToList(const AssemblyGraphToList&) = delete;
  AssemblyGraphToList& operator=(const AssemblyGraphToList&) = delete;

  HRESULT EnterNode(AssemblyNode* node) override;
  HRESULT LeaveNode(AssemblyNode* node) override;
  bool NeedsChildren(AssemblyNode* node, AssemblyWalk walk) override;

  // Appends the listed nodes in order, each with a reference for the caller.
  HRESULT GetList(qo::vok::Vector<AssemblyNode*>& out);
  // Files the listed nodes under their identities; a node gets a reference
  // only when it was filed (of two identities equal ignoring case, the first
  // listed).
  HRESULT GetMap(AssemblyNodeMap& out);

 private:
  qo::vok::Vector<AssemblyNode*> m_nodes;
};

// Lists a node when it is entered with all of its parents listed; holds one
// reference on each. A node with a parent the walk never lists is not listed.
//
// Children are skipped only where every link the walk can reach is entered
// on both sides, the same nodes on each (the graph as the endpoint keeps
// it); over one-sided links every path is walked, since there a node's
// listing no longer follows from its place below its parents. Over links
// promised to agree, each node counts its parents still to be listed in its
// walk scratch, under a stamp of this visitor's.
class TopDownGraphToListVisitor : public IAssemblyNodeVisitor {
 public:
  explicit TopDownGraphToListVisitor(GraphLinks links = GraphLinks::kChecked);
  virtual ~TopDownGraphToListVisitor();
  TopDownGraphToListVisitor(const TopDownGraphToListVisitor&) = delete;
  TopDownGraphToListVisitor& operator=(const TopDownGraphToListVisitor&) = delete;

  HRESULT EnterNode(AssemblyNode* node) override;
  HRESULT LeaveNode(AssemblyNode* node) override;
  bool NeedsChildren(AssemblyNode* node, AssemblyWalk walk) override;
  void WalkStarted(AssemblyNode* start, AssemblyWalk walk) noexcept override;
  void WalkEnded() noexcept override;

  HRESULT GetList(qo::vok::Vector<AssemblyNode*>& out);

 private:
  bool ParentsVisited(AssemblyNode* node);
  bool Listable(AssemblyNode* node);
  // Parents of node not yet listed, counted from this visitor's first look.
  uint32_t& ParentsLeft(AssemblyNode* node) noexcept;
  static bool LinksAgree(AssemblyNode* start) noexcept;

  qo::vok::Vector<AssemblyNode*> m_nodes;
  // Zero while links are checked; otherwise this visitor's stamp.
  const uint32_t m_stamp;
  // Whether this walk may skip children.
  bool m_skipping;
  // The node NeedsChildren last looked at, and whether it is to be listed.
  AssemblyNode* m_asked;
  bool m_askedListable;
  // Per node still waiting for a parent: the first parent not seen visited.
  // Marks only appear while the visitor lives, so the parents before it
  // need no second look; kept for one walk, over which no map changes.
  NodeTable<AssemblyLinkMap::const_iterator> m_firstUnvisited;
};
