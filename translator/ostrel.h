// ostrel: VRML 2.0 triangle meshes to a Dovrek POLY deck and an FS bulk-data file.
//
// The translator is one straight pipeline of stages that share the global
// tables below. Each table is created once by the stage named beside it and
// read by the stages after it. Counts are signed 32-bit; every byte size is
// computed in 64 bits. Numbering is fixed for every table:
//   node numbers in `node`, `nlo`, `nhi`        count from 1 (node n is row n-1 of `x`)
//   triangle numbers in an edge's `tri`          count from 1 (row t is number t+1)
//   triangle rows, edge numbers, hypertriangle
//   numbers, nodes in `bted`, `ned` ranges       count from 0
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
// Sixteen bytes: the later stages read no more of an edge than its nodes and
// whether it has one triangle, two (and which), or more.
struct EdgeRecord {
  int32_t nlo;     // smaller node number
  int32_t nhi;     // larger node number (nlo <= nhi)
  int32_t tri[2];  // triangle numbers: the first side's, then the second's; tri[1] is -1 for an
                   // edge of one triangle and kMoreTriangles for an edge of three or more
};
const int32_t kMoreTriangles = -2;
extern EdgeRecord* ed;  // nedge records; freed once the face boundaries are found
extern int32_t nedge;
extern int32_t* eot;  // 3 x ntri: eot[3t+k] = edge of triangle t opposite its corner k

// ---- Faces: AssemblePiecewiseLinearComplexes (merge.cpp) ------------------
// Triangles merge across an edge of two triangles whose unit normals' dot
// product (TriangleNormal) is greater than cosmerge; a hypertriangle is a set
// of triangles joined so, numbered in order of its lowest triangle.
extern double cosmerge;  // cosine of the merge angle
extern int32_t* hytid;   // ntri: hypertriangle of each triangle
extern int32_t* hyt;     // ntri: triangle rows grouped by hypertriangle, ascending within each group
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

void AssemblePiecewiseLinearComplexes(double angle);
struct Normal {
  double x, y, z;
};
Normal TriangleNormal(int32_t t);

void WriteFsFile(double scale);  // writes fsPath

int ExtractHypertriangleBoundaryNodes();  // always returns 0; frees ed
void FindEdgeNeighborsOfNode();
void OrderEdgesAroundNodes();

void WritePolyDeck(double angle);  // writes deckPath, then frees the face tables
