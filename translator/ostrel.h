// ostrel: VRML 2.0 triangle meshes to a Dovrek POLY deck and an FS bulk-data file.
//
// The translator is one straight pipeline of stages that share the global
// tables below. Each table is created once by the stage named beside it and
// read by the stages after it. Counts are signed 32-bit; every byte size is
// computed in 64 bits. Numbering is fixed for every table:
//   node numbers in `node`, `nlo`, `nhi`        count from 1 (node n is row n-1 of `x`)
//   triangle numbers in an edge's `tri`          count from 1 (row t is number t+1)
//   triangle rows, edge numbers, hypertriangle
//   numbers, nodes in `opp`, `bted`, `ned` ranges count from 0
//   block numbers in `iflag`                     count from 1
// A list of lists is a concatenated list plus an offset table named after it
// with a trailing 1 (`hyt`/`hyt1`, `bted`/`bted1`, `ned`/`ned1`): entry i is
// where list i begins, the first entry is 0 and the last the total length.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Run settings, from the driver's command line --------------------------
extern const char* inputPath;  // the VRML file read, "a.wrl" (reader.cpp)
extern bool splitPolygons;     // faces of more than three corners split into triangles (reader.cpp)
extern bool applyTransforms;   // points placed by the Transform nodes around their shapes (reader.cpp)
extern const char* deckPath;   // the POLY deck written, "a.dovrek" (poly_writer.cpp)
extern const char* fsPath;     // the FS file written, "a.nas" (fs_writer.cpp)

// ---- Mesh tables: ReadVrml (reader.cpp) ----------------------------------
extern int32_t nnode;       // number of nodes (points read)
extern int32_t ntri;        // number of triangles (faces read, each polygon split into its triangles)
extern double (*x)[3];      // nnode rows, 24 bytes: X, Y, Z of node i+1, in file order
extern int32_t (*node)[3];  // ntri rows, 12 bytes: node numbers of corners 0, 1, 2
extern int32_t* iflag;      // ntri entries: block number, the position of the triangle's shape

// ---- Edge table: GetEdges (edges.cpp) -------------------------------------
// One record per distinct edge, ordered by `nlo`, then by the first
// appearance of `nhi` among the sides with that `nlo` in triangle order.
struct EdgeRecord {
  int32_t nlo;     // smaller node number
  int32_t nhi;     // larger node number (nlo <= nhi)
  int32_t tri[4];  // triangle numbers sharing the edge, in triangle-side order; -1 beyond count
  int32_t opp[4];  // node (from 0) of tri[j] off the edge; -1 where the triangle has none or beyond count
  int32_t count;   // triangles sharing the edge, 1 to 4 (an edge of more keeps its first four)
  double cosine;   // dot product of the unit normals of tri[0] and tri[1] when count is 2, else -1
};
extern EdgeRecord* ed;  // nedge records
extern int32_t nedge;

// Scratch handed from GetEdges to FindEdgesOfTriangles: the edge of every
// triangle side, 3t+k being the side from corner k to corner (k+1) mod 3.
// Holds 3 x ntri entries; freed once `eot` is built.
extern int32_t* sideEdge;

// ---- Faces: AssemblePiecewiseLinearComplexes (merge.cpp) ------------------
extern double cosmerge;  // cosine of the merge angle: triangles merge across an edge whose cosine is greater
extern int32_t* eot;     // 3 x ntri: eot[3t+k] = edge of triangle t opposite its corner k
extern int32_t* hytid;   // ntri: hypertriangle of each triangle
extern int32_t* hyt;     // ntri: triangle rows grouped by hypertriangle, each group seed (lowest row) first
extern int32_t* hyt1;    // nhyt + 1 offsets into hyt
extern int32_t nhyt;     // number of hypertriangles; the face number of hypertriangle h is h + 1

// ---- Face boundaries: ExtractHypertriangleBoundaryNodes (boundaries.cpp) --
extern int32_t* bted;   // bted1[nhyt] entries: boundary nodes (from 0) of every hypertriangle, in walk order
extern int32_t* bted1;  // nhyt + 1 offsets into bted: one entry per boundary edge

// ---- Edges around nodes: FindEdgeNeighborsOfNode (node_edges.cpp) ---------
extern int32_t* ned;   // ned1[nnode] entries: edges met at each node, ordered around the node
extern int32_t* ned1;  // nnode + 1 offsets into ned

// ---- Stages, in the order the driver runs them ------------------------------
int ReadVrml();  // reads inputPath; always returns 0

void GetEdges();
void BuildTriangleEdge();
void MergeDuplicateEdges();
struct Normal {
  double x, y, z;
};
Normal TriangleNormal(int32_t t);

void AssemblePiecewiseLinearComplexes(double angle);
void FindOppositeNodesOfEdges();
void FindEdgesOfTriangles();

void WriteFsFile(double scale);  // writes fsPath

int ExtractHypertriangleBoundaryNodes();  // always returns 0
void FindEdgeNeighborsOfNode();
void OrderEdgesAroundNodes();

void WritePolyDeck(double angle);  // writes deckPath, then frees the face tables
