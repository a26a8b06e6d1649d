// The scene walk: the VRML 2.0 grammar (ISO/IEC 14772 classic encoding),
// X3D's classic VRML encoding and VRML 1.0, read once, front to back,
// without knowing the fields of most nodes, and the files they inline.
//
// VRML 2.0 and X3D: a field's value is told by its first tokens: a
// bracketed list, a node (a type name and a brace, DEF, USE, NULL), IS, or
// numbers, strings, TRUE and FALSE up to the next field name. Only the nodes
// that hold or place meshes are looked into: Shape, the face sets (and X3D's
// triangle sets), Coordinate, Transform (with --transforms), Switch, LOD and
// Inline. Nodes inside PROTO declarations (their bodies and the defaults of
// their fields) are no part of the model.
//
// VRML 1.0: a node's children follow its fields inside its braces, and the
// state rules decide what a face set uses: a Separator keeps the state of
// its children to itself, a Coordinate3 sets the points of the face sets
// after it, and the transformation nodes (Transform, Translation, Rotation,
// Scale, MatrixTransform) move whatever follows them. Nodes other than those
// and the grouping nodes are passed over by their braces.
//
// The point and index arrays are noted as ranges of the text for the array
// stage, whose numbers are found by a search for the closing bracket, not
// token by token. Every node that holds a mesh somewhere below it becomes a
// record of a graph in which a USE is one more edge to the record its DEF
// made and an Inline an edge to the roots of the file it names; the blocks
// are the graph walked as a browser draws it (with --transforms), or each
// shape once (without). A Transform's fields may follow its children, so the
// placements are worked out after the walk.
#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fileio/fileio.h"
#include "translator/reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// ---- Tokens ------------------------------------------------------------------

enum class Kind { End, Word, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket };

struct Token {
  Kind kind = Kind::End;
  const char* begin = nullptr;
  const char* end = nullptr;
  std::string_view Text() const { return {begin, static_cast<size_t>(end - begin)}; }
  bool Is(std::string_view word) const { return kind == Kind::Word && Text() == word; }
};

// ---- The graph ---------------------------------------------------------------

// What a record does when the scene is drawn.
enum class Rec : uint8_t {
  Group,       // its children (VRML 2.0: no state to keep)
  Transform,   // its children, placed by its Transform (value)
  Switch,      // the child `value` (VRML 1.0: -3 all of them)
  LOD,         // its first child
  Shape,       // the block of its face set (value, or -1 for none), then its children
  Inline,      // the roots of the file `value` (-1: none)
  Separator,   // VRML 1.0: its children, the state kept to themselves
  Group1,      // VRML 1.0: its children, which change the state after it too
  TransformSeparator,  // VRML 1.0: its children, the placement kept to themselves
  Switch1,     // VRML 1.0 Switch, as Switch but without a scope
  LOD1,        // VRML 1.0 LOD, as LOD but without a scope
  Coordinate3, // VRML 1.0: the points (array `value`) of the face sets after it
  Matrix,      // VRML 1.0: moves what follows by the Transform `value`
  FaceSet1,    // VRML 1.0: the block of face set `value` with the points of the state
};

const uint32_t kNone = UINT32_MAX;

struct Record {
  Rec kind;
  int32_t value;
  uint32_t first = 0, count = 0;  // its children in Graph::children
  const char* at;                 // where its node begins
};

struct Child {
  uint32_t record;     // kNone: a choice of a Switch or an LOD that shows nothing
  const char* usedAt;  // the USE that names it here, or null
};

// A Transform's fields (VRML 1.0's scaleFactor is `scale`), with their
// defaults, or a MatrixTransform's matrix.
struct TransformNode {
  double translation[3] = {0, 0, 0};
  double rotation[4] = {0, 0, 1, 0};
  double scale[3] = {1, 1, 1};
  double scaleOrientation[4] = {0, 0, 1, 0};
  double center[3] = {0, 0, 0};
  bool isMatrix = false;
  double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct File {
  std::string path;      // as it was opened
  std::string identity;  // FileIdentity of it
  int depth;             // 1 for the input, 2 for a file it inlines, ...
  uint32_t first = 0, count = 0;  // its root statements in Graph::children
};

struct PendingInline {
  uint32_t record;
  int32_t file;  // the file that holds the Inline
  std::vector<std::string_view> urls;
};

// What the walks of all files build.
struct Graph {
  std::vector<Record> records;
  std::vector<Child> children;
  std::vector<TransformNode> transforms;
  std::vector<File> files;
  std::vector<PendingInline> inlines;  // in the order they are met, file after file
  // Where each type of the Scene's otherGeometry stands in it (ordered: the
  // names are the input's, which could aim at a hash).
  std::map<std::string_view, size_t> otherGeometry;
};

// The deepest chain of files inlining one another that is read.
const int kMaxInlineDepth = 16;

// What a node is to the reader; `index` is the face set's, or the point
// array's of a Coordinate (-1 for none); `record` its record in the graph.
enum class NodeKind { None, Other, Shape, FaceSet, Coordinate, Transform, Switch, LOD, Inline };
struct NodeRef {
  NodeKind kind = NodeKind::None;
  int32_t index = -1;
  std::string_view type;
  uint32_t record = kNone;
  const char* usedAt = nullptr;
};

// Real scene graphs nest a few dozen nodes deep; this keeps the walk's
// recursion far from the end of the stack. Every recursive step counts: a
// node, a list, a DEF, a PROTO.
const int kMaxDepth = 1000;

struct Walk {
  const char* p;
  const char* end;
  Token peeked;
  bool hasPeeked = false;
  Scene* scene;
  Graph* graph;
  int32_t file;
  Grammar grammar;
  // An ordered map: the names are the input's, and a hash that the input
  // could aim at would let it turn every look-up into a walk of one list.
  std::map<std::string_view, NodeRef> names;
  int depth = 0;
  bool transforms = false;     // Transform nodes are read
  std::vector<Child> pending;  // the records of the nodes being read, until their parent takes them
};

inline bool EndsWord(char c) {
  return IsBlank(c) || c == '#' || c == '"' || c == '{' || c == '}' || c == '[' || c == ']';
}

// Skips white space and comments (from "#" to the line end).
const char* SkipBlanks(const char* p, const char* end) {
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p != '#') return p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
}

Token Scan(Walk& w) {
  const char* p = SkipBlanks(w.p, w.end);
  Token t;
  t.begin = p;
  if (p == w.end) {
    t.end = p;
  } else if (*p == '{' || *p == '}' || *p == '[' || *p == ']') {
    t.kind = *p == '{' ? Kind::OpenBrace : *p == '}' ? Kind::CloseBrace : *p == '[' ? Kind::OpenBracket : Kind::CloseBracket;
    t.end = p + 1;
  } else if (*p == '"') {
    t.kind = Kind::String;
    for (++p; p < w.end && *p != '"'; ++p)
      if (*p == '\\' && p + 1 < w.end) ++p;
    if (p == w.end)
      RejectAtEnd(w.end, "the file ends inside the string begun at line " + std::to_string(LineOf(t.begin)));
    t.end = p + 1;
  } else {
    t.kind = Kind::Word;
    while (p < w.end && !EndsWord(*p)) ++p;
    t.end = p;
  }
  w.p = t.end;
  return t;
}

const Token& Peek(Walk& w) {
  if (!w.hasPeeked) {
    w.peeked = Scan(w);
    w.hasPeeked = true;
  }
  return w.peeked;
}

Token Next(Walk& w) {
  if (w.hasPeeked) {
    w.hasPeeked = false;
    return w.peeked;
  }
  return Scan(w);
}

// Moves the walk to `p`, dropping a peeked token.
void JumpTo(Walk& w, const char* p) {
  w.p = p;
  w.hasPeeked = false;
}

std::string Describe(const Token& t) {
  if (t.kind == Kind::End) return "the end of the file";
  std::string text = "\"";
  text += Quoted(t.Text());
  text += '"';
  return text;
}

std::string LineText(const char* at) { return std::to_string(LineOf(at)); }

Token ExpectWord(Walk& w, const char* what) {
  Token t = Next(w);
  if (t.kind != Kind::Word) RejectAt(t.begin, std::string(what) + ", not " + Describe(t));
  return t;
}

void Expect(Walk& w, Kind kind, const char* text, const Token& after) {
  Token t = Next(w);
  if (t.kind != kind)
    RejectAt(t.begin, std::string("a \"") + text + "\" must follow " + Describe(after) + ", not " + Describe(t));
}

// The next token inside the node of type `type`: a word (a field's name, a
// child's type, DEF, USE) or its closing brace.
Token NextInNode(Walk& w, const Token& type) {
  Token t = Next(w);
  if (t.kind == Kind::End)
    RejectAtEnd(w.end, "the file ends inside the " + Quoted(type.Text()) + " node begun at line " + LineText(type.begin));
  if (t.kind != Kind::Word && t.kind != Kind::CloseBrace)
    RejectAt(t.begin, "unexpected " + Describe(t) + " in the " + Quoted(type.Text()) + " node begun at line " +
                          LineText(type.begin));
  return t;
}

// A recursive step begun at `at`, and ended.
void Enter(Walk& w, const char* at) {
  if (++w.depth > kMaxDepth) RejectAt(at, "nodes and lists nested more than " + std::to_string(kMaxDepth) + " deep");
}
void Leave(Walk& w) { --w.depth; }

// Numbers, TRUE and FALSE: the words of a field value.
bool IsValueWord(const Token& t) {
  if (t.kind != Kind::Word) return false;
  char c = *t.begin;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || t.Is("TRUE") || t.Is("FALSE");
}

bool IsNumberWord(const Token& t) {
  if (t.kind != Kind::Word) return false;
  char c = *t.begin;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether a brace follows the word: the word is a node's type.
bool BeginsNode(const Walk& w, const Token& t) {
  const char* after = SkipBlanks(t.end, w.end);
  return t.kind == Kind::Word && after < w.end && *after == '{';
}

bool IsDeclaration(const Token& t) {
  for (const char* word : {"field", "exposedField", "eventIn", "eventOut", "initializeOnly", "inputOutput",
                           "inputOnly", "outputOnly"})
    if (t.Is(word)) return true;
  return false;
}

bool DeclarationHasValue(const Token& t) {
  return t.Is("field") || t.Is("exposedField") || t.Is("initializeOnly") || t.Is("inputOutput");
}

// The first "]" or "#" from p on, or null: one pass over an array's text,
// 64 bytes at a time where there are.
const char* FindCloseOrHash(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i close = _mm_set1_epi8(']'), hash = _mm_set1_epi8('#');
  auto marks = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, close), _mm_cmpeq_epi8(bytes, hash));
  };
  for (; end - p >= 64; p += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(marks(p), marks(p + 16)), _mm_or_si128(marks(p + 32), marks(p + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (const char* q = p;; q += 16)
      if (const int found = _mm_movemask_epi8(marks(q))) return q + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  for (; p < end; ++p)
    if (*p == ']' || *p == '#') return p;
  return nullptr;
}

// The "]" that closes an array of numbers begun at `p`, or null. Only a
// "#" makes the search look at the text character by character.
const char* FindArrayEnd(const char* p, const char* end, bool* comments) {
  const char* hash = FirstInParts(p, end, FindCloseOrHash);
  *comments = hash && *hash == '#';
  if (!*comments) return hash;
  for (const char* q = hash; q < end; ++q) {
    if (*q == '#')
      while (q + 1 < end && q[1] != '\n' && q[1] != '\r') ++q;
    else if (*q == ']')
      return q;
  }
  return nullptr;
}

// The first of "]", "[", "{", "\"" and "#" from p on, or `end`: looked for
// a block at a time, so that the search stops near the first of them
// however far the others are.
const char* FindListMark(const char* p, const char* end) {
  const size_t kBlock = 4096;
  while (p < end) {
    const size_t n = std::min(kBlock, static_cast<size_t>(end - p));
    const char* first = p + n;
    for (char c : {']', '[', '{', '"', '#'}) {
      const char* at = static_cast<const char*>(memchr(p, c, static_cast<size_t>(first - p)));
      if (at) first = at;
    }
    if (first < p + n) return first;
    p += n;
  }
  return end;
}

// The "]" of a list of numbers (and comments) begun at p, or null when
// strings, nodes or lists stand in it before its end, or it has none.
const char* FindNumberListEnd(const char* p, const char* end) {
  for (;;) {
    p = FindListMark(p, end);
    if (p == end || *p != '#') return p < end && *p == ']' ? p : nullptr;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
}

// ---- Building the graph -------------------------------------------------------

void Keep(Walk& w, const NodeRef& node) {
  if (node.record != kNone) w.pending.push_back({node.record, node.usedAt});
}

// A new record whose children are the records kept since `mark`.
[[gnu::noinline]] uint32_t NewRecord(Walk& w, Rec kind, int32_t value, size_t mark, const char* at) {
  Graph& g = *w.graph;
  Record r{kind, value, static_cast<uint32_t>(g.children.size()), static_cast<uint32_t>(w.pending.size() - mark), at};
  g.children.insert(g.children.end(), w.pending.begin() + static_cast<ptrdiff_t>(mark), w.pending.end());
  w.pending.resize(mark);
  g.records.push_back(r);
  return static_cast<uint32_t>(g.records.size() - 1);
}

// A node that is no record itself: its records, one passed on as it is,
// several under a Group.
[[gnu::noinline]] NodeRef PassOn(Walk& w, size_t mark, const char* at) {
  NodeRef node;
  node.kind = NodeKind::Other;
  if (w.pending.size() == mark + 1) {
    node.record = w.pending[mark].record;
    node.usedAt = w.pending[mark].usedAt;
    w.pending.resize(mark);
  } else if (w.pending.size() > mark) {
    node.record = NewRecord(w, Rec::Group, -1, mark, at);
  }
  return node;
}

[[gnu::noinline]] void CountOtherGeometry(Walk& w, std::string_view type) {
  auto& list = w.scene->otherGeometry;
  const auto [at, added] = w.graph->otherGeometry.try_emplace(type, list.size());
  if (added) list.emplace_back(type, 0);
  ++list[at->second].second;
}

[[gnu::noinline]] int32_t NewTransform(Walk& w) {
  w.graph->transforms.emplace_back();
  return static_cast<int32_t>(w.graph->transforms.size() - 1);
}

// The n numbers of a field into `values`.
void ReadNumbers(Walk& w, const char* node, const Token& field, double* values, int n) {
  for (int i = 0; i < n; ++i) {
    Token t = Next(w);
    const char* begin = t.begin + (t.kind == Kind::Word && *t.begin == '+');
    auto [stop, error] = std::from_chars(begin, t.end, values[i]);
    if (t.kind != Kind::Word || error != std::errc() || stop != t.end || !std::isfinite(values[i]))
      RejectAt(t.begin, "the " + std::string(field.Text()) + " of a " + node + " takes " + std::to_string(n) +
                            " numbers, not " + Describe(t));
  }
}

// Reads the value of the field `field` of a Transform-like node of type
// `type` into transform `index`; false for a field that does not place
// anything. Kept out of the node parsers, so that the deepest nesting takes
// no more stack for it.
[[gnu::noinline]] bool ReadTransformField(Walk& w, const Token& type, const Token& field, int32_t index) {
  TransformNode& node = w.graph->transforms[static_cast<size_t>(index)];
  const std::string node_type(type.Text());
  if (type.Is("MatrixTransform")) {
    if (!field.Is("matrix")) return false;
    node.isMatrix = true;
    ReadNumbers(w, node_type.c_str(), field, node.matrix, 16);
    return true;
  }
  const bool vrml1 = w.grammar == Grammar::Vrml1;
  const struct {
    const char* name;
    double* values;
    int count;
  } fields[] = {{"translation", node.translation, 3},
                {"rotation", node.rotation, 4},
                {vrml1 ? "scaleFactor" : "scale", node.scale, 3},
                {"scaleOrientation", node.scaleOrientation, 4},
                {"center", node.center, 3}};
  for (const auto& f : fields)
    if (field.Is(f.name)) {
      ReadNumbers(w, node_type.c_str(), field, f.values, f.count);
      return true;
    }
  return false;
}

// ---- VRML 2.0 and X3D ---------------------------------------------------------

NodeRef ParseNode(Walk& w, const Token& type, bool inProto);
NodeRef ParseValue(Walk& w, bool inProto, bool mustResolve = false);
void ParseProto(Walk& w, const Token& keyword);

NodeRef ResolveUse(Walk& w, bool inProto, bool mustResolve) {
  Token name = ExpectWord(w, "a name must follow USE");
  if (inProto) return {};
  auto found = w.names.find(name.Text());
  if (found != w.names.end()) {
    NodeRef node = found->second;
    node.usedAt = name.begin;
    return node;
  }
  if (mustResolve) RejectAt(name.begin, "USE " + Quoted(name.Text()) + " names no node defined before it");
  return {};
}

NodeRef ParseDef(Walk& w, bool inProto, const Token& keyword) {
  Enter(w, keyword.begin);
  Token name = ExpectWord(w, "a name must follow DEF");
  Token type = ExpectWord(w, "a node type must follow a DEF name");
  NodeRef node = ParseNode(w, type, inProto);
  if (!inProto) w.names[name.Text()] = node;
  Leave(w);
  return node;
}

// A bracketed list of values or nodes, after its "[". The records of its
// nodes are kept; with `positional`, one entry for every node, so that a
// Switch's choice is found by its place.
void ParseList(Walk& w, bool inProto, const Token& open, bool positional = false) {
  Enter(w, open.begin);
  if (IsNumberWord(Peek(w))) {  // numbers: found at once unless strings or nodes are mixed in
    if (const char* close = FindNumberListEnd(open.end, w.end)) {
      JumpTo(w, close + 1);
      Leave(w);
      return;
    }
  }
  for (;;) {
    const Token& t = Peek(w);
    if (t.kind == Kind::CloseBracket) {
      Next(w);
      break;
    }
    if (t.kind == Kind::End) RejectAtEnd(w.end, "the file ends inside the list begun at line " + LineText(open.begin));
    NodeRef node;
    if (t.kind == Kind::String || IsValueWord(t)) {
      ParseValue(w, inProto);
      continue;
    } else if (t.Is("DEF") || t.Is("USE") || t.Is("NULL")) {
      node = ParseValue(w, inProto);
    } else if (t.kind == Kind::Word) {
      Token type = Next(w);
      node = ParseNode(w, type, inProto);
    } else {
      RejectAt(t.begin, "unexpected " + Describe(t) + " in the list begun at line " + LineText(open.begin));
    }
    if (positional && node.record == kNone) w.pending.push_back({kNone, nullptr});
    Keep(w, node);
  }
  Leave(w);
}

// A field's value; for a node value, what the node is. The records of a
// list's nodes are kept; that of a single node is the caller's to keep.
NodeRef ParseValue(Walk& w, bool inProto, bool mustResolve) {
  const Token& t = Peek(w);
  if (t.kind == Kind::OpenBracket) {
    Token open = Next(w);
    ParseList(w, inProto, open);
    return {};
  }
  if (t.kind == Kind::String || IsValueWord(t)) {
    while (Peek(w).kind == Kind::String || IsValueWord(Peek(w))) Next(w);
    return {};
  }
  if (t.kind == Kind::CloseBrace) return {};  // no value: the node ends
  if (t.kind != Kind::Word) RejectAt(t.begin, "unexpected " + Describe(t));
  if (t.Is("NULL")) {
    Next(w);
    return {};
  }
  if (t.Is("IS")) {
    Next(w);
    ExpectWord(w, "a field name must follow IS");
    return {};
  }
  if (t.Is("DEF")) {
    Token keyword = Next(w);
    return ParseDef(w, inProto, keyword);
  }
  if (t.Is("USE")) {
    Next(w);
    return ResolveUse(w, inProto, mustResolve);
  }
  // A node when a brace follows the word; otherwise the word is the next
  // field's name and this one has no value.
  if (BeginsNode(w, t)) {
    Token type = Next(w);
    return ParseNode(w, type, inProto);
  }
  return {};
}

// The nodes of a Switch's choice or an LOD's levels, one entry each.
void ParseChoices(Walk& w, bool inProto) {
  if (Peek(w).kind == Kind::OpenBracket) {
    Token open = Next(w);
    ParseList(w, inProto, open, true);
    return;
  }
  NodeRef node = ParseValue(w, inProto);
  if (node.record == kNone) w.pending.push_back({kNone, nullptr});
  Keep(w, node);
}

// The numbers of an array: a bracketed list, or a single value without
// brackets. Returns the array's number in the scene, or -1.
int32_t ParseArray(Walk& w, ArrayKind kind, bool inProto) {
  const Token& t = Peek(w);
  const char* begin = t.begin;
  const char* end = t.begin;
  bool comments = false;
  if (t.kind == Kind::OpenBracket) {
    Token open = Next(w);
    end = FindArrayEnd(open.end, w.end, &comments);
    if (!end)
      RejectAtEnd(w.end, std::string("the file ends inside the ") + (kind == ArrayKind::Points ? "point" : "index") +
                             " array begun at line " + LineText(open.begin));
    begin = open.end;
    JumpTo(w, end + 1);
  } else if (IsNumberWord(t)) {
    while (IsNumberWord(Peek(w))) end = Next(w).end;
  } else {
    ParseValue(w, inProto);
    return -1;
  }
  if (inProto) return -1;
  w.scene->arrays.push_back({begin, end, comments, kind});
  return static_cast<int32_t>(w.scene->arrays.size() - 1);
}

// An integer field's value (a Switch's whichChoice), or `otherwise`.
int32_t ReadInteger(Walk& w, bool inProto, int32_t otherwise) {
  int32_t value = otherwise;
  const Token& t = Peek(w);
  if (t.kind == Kind::Word) {
    const char* begin = t.begin + (*t.begin == '+');
    auto [stop, error] = std::from_chars(begin, t.end, value);
    if (error != std::errc() || stop != t.end) value = otherwise;
  }
  ParseValue(w, inProto);
  return value;
}

// The strings of an Inline's url field.
void ReadUrls(Walk& w, bool inProto, std::vector<std::string_view>* urls) {
  if (Peek(w).kind == Kind::String) {
    urls->push_back(Next(w).Text());
    return;
  }
  if (Peek(w).kind != Kind::OpenBracket) {
    ParseValue(w, inProto);
    return;
  }
  Token open = Next(w);
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::CloseBracket) return;
    if (t.kind == Kind::End) RejectAtEnd(w.end, "the file ends inside the list begun at line " + LineText(open.begin));
    if (t.kind != Kind::String) RejectAt(t.begin, "the url of an Inline takes strings, not " + Describe(t));
    urls->push_back(t.Text());
  }
}

// "eventIn SFBool name", "field SFFloat name 1", "field SFNode name IS other", ...
void ParseDeclaration(Walk& w, const Token& keyword, bool withValue, bool inProto) {
  ExpectWord(w, "a field type must follow eventIn, eventOut, field or exposedField");
  ExpectWord(w, "a field name must follow its type");
  if (Peek(w).Is("IS")) {
    Next(w);
    ExpectWord(w, "a field name must follow IS");
  } else if (withValue && DeclarationHasValue(keyword)) {
    // A node defined here is read as before; one USEd here is not drawn again.
    NodeRef node = ParseValue(w, inProto);
    if (!node.usedAt) Keep(w, node);
  }
}

void ParseRoute(Walk& w) {
  ExpectWord(w, "an event must follow ROUTE");
  Token to = ExpectWord(w, "TO must follow the first event of a ROUTE");
  if (!to.Is("TO")) RejectAt(to.begin, "TO must follow the first event of a ROUTE, not " + Describe(to));
  ExpectWord(w, "an event must follow TO");
}

struct NodeType {
  NodeKind kind;
  Geometry geometry;
};

NodeType TypeOf(std::string_view type, bool transforms) {
  static const struct {
    const char* name;
    Geometry geometry;
  } kFaceSets[] = {{"IndexedFaceSet", Geometry::IndexedFaceSet},
                   {"IndexedTriangleSet", Geometry::IndexedTriangleSet},
                   {"IndexedTriangleFanSet", Geometry::IndexedTriangleFanSet},
                   {"IndexedTriangleStripSet", Geometry::IndexedTriangleStripSet},
                   {"TriangleSet", Geometry::TriangleSet},
                   {"TriangleFanSet", Geometry::TriangleFanSet},
                   {"TriangleStripSet", Geometry::TriangleStripSet}};
  if (type == "Shape") return {NodeKind::Shape, {}};
  for (const auto& f : kFaceSets)
    if (type == f.name) return {NodeKind::FaceSet, f.geometry};
  if (type == "Coordinate" || type == "CoordinateDouble") return {NodeKind::Coordinate, {}};
  if (type == "Transform") return {transforms ? NodeKind::Transform : NodeKind::Other, {}};
  if (type == "Switch") return {NodeKind::Switch, {}};
  if (type == "LOD") return {NodeKind::LOD, {}};
  if (type == "Inline") return {NodeKind::Inline, {}};
  return {NodeKind::Other, {}};
}

// The array field of a face set and how its numbers are read.
bool IsIndexField(Geometry g, const Token& field, ArrayKind* kind) {
  switch (g) {
    case Geometry::IndexedFaceSet: *kind = ArrayKind::Polygons; return field.Is("coordIndex");
    case Geometry::IndexedTriangleSet: *kind = ArrayKind::Triangles; return field.Is("index");
    case Geometry::IndexedTriangleFanSet: *kind = ArrayKind::Fans; return field.Is("index");
    case Geometry::IndexedTriangleStripSet: *kind = ArrayKind::Strips; return field.Is("index");
    case Geometry::TriangleFanSet: *kind = ArrayKind::FanCounts; return field.Is("fanCount");
    case Geometry::TriangleStripSet: *kind = ArrayKind::StripCounts; return field.Is("stripCount");
    case Geometry::TriangleSet: return false;
  }
  return false;
}

// A TRUE or FALSE field's value, or `otherwise`.
bool ReadBool(Walk& w, bool inProto, bool otherwise) {
  bool value = Peek(w).Is("TRUE") || Peek(w).Is("FALSE") ? Peek(w).Is("TRUE") : otherwise;
  ParseValue(w, inProto);
  return value;
}

// What a node gives once its fields are read: kept out of ParseNode, so
// that the deepest nesting takes no more stack for it.
[[gnu::noinline]] NodeRef EndNode(Walk& w, const Token& type, NodeKind kind, size_t mark, const FaceSet& faceSet,
                                  int32_t value, const NodeRef& geometry, const std::vector<std::string_view>* urls) {
  NodeRef node;
  node.kind = kind;
  node.type = type.Text();
  switch (kind) {
    case NodeKind::FaceSet:
      w.pending.resize(mark);
      w.scene->faceSets.push_back(faceSet);
      node.index = static_cast<int32_t>(w.scene->faceSets.size() - 1);
      return node;
    case NodeKind::Coordinate:
      w.pending.resize(mark);
      node.index = value;
      return node;
    case NodeKind::Shape: {
      const bool mesh = geometry.kind == NodeKind::FaceSet;
      if (!mesh && !geometry.type.empty()) CountOtherGeometry(w, geometry.type);
      if (mesh || w.pending.size() > mark) node.record = NewRecord(w, Rec::Shape, mesh ? geometry.index : -1, mark, type.begin);
      return node;
    }
    case NodeKind::Transform:
      if (w.pending.size() > mark) node.record = NewRecord(w, Rec::Transform, value, mark, type.begin);
      return node;
    case NodeKind::Switch:
    case NodeKind::LOD:
      if (w.pending.size() > mark)
        node.record = NewRecord(w, kind == NodeKind::Switch ? Rec::Switch : Rec::LOD, value, mark, type.begin);
      return node;
    case NodeKind::Inline:
      w.pending.resize(mark);
      node.record = NewRecord(w, Rec::Inline, -1, mark, type.begin);
      w.graph->inlines.push_back({node.record, w.file, *urls});
      return node;
    default: {
      NodeRef passed = PassOn(w, mark, type.begin);
      passed.type = type.Text();
      return passed;
    }
  }
}

NodeRef ParseNode(Walk& w, const Token& type, bool inProto) {
  Expect(w, Kind::OpenBrace, "{", type);
  Enter(w, type.begin);
  const NodeType what = inProto ? NodeType{NodeKind::Other, {}} : TypeOf(type.Text(), w.transforms);
  const NodeKind kind = what.kind;
  const size_t mark = w.pending.size();
  FaceSet faceSet;
  faceSet.geometry = what.geometry;
  NodeRef geometry;
  int32_t value = kind == NodeKind::Transform ? NewTransform(w) : -1;
  std::vector<std::string_view> urls;
  for (;;) {
    Token t = NextInNode(w, type);
    if (t.kind == Kind::CloseBrace) break;
    ArrayKind arrayKind;
    if (t.Is("ROUTE")) {
      ParseRoute(w);
    } else if (t.Is("PROTO") || t.Is("EXTERNPROTO")) {
      ParseProto(w, t);
    } else if (IsDeclaration(t)) {  // a Script's interface
      ParseDeclaration(w, t, true, inProto);
    } else if (kind == NodeKind::Shape && t.Is("geometry")) {
      geometry = ParseValue(w, inProto, true);
    } else if (kind == NodeKind::FaceSet && t.Is("coord")) {
      NodeRef coord = ParseValue(w, inProto, true);
      faceSet.points = coord.kind == NodeKind::Coordinate ? coord.index : -1;
    } else if (kind == NodeKind::FaceSet && IsIndexField(faceSet.geometry, t, &arrayKind)) {
      faceSet.indices = ParseArray(w, arrayKind, inProto);
    } else if (kind == NodeKind::FaceSet && t.Is("convex")) {
      faceSet.convex = ReadBool(w, inProto, faceSet.convex);
    } else if (kind == NodeKind::FaceSet && t.Is("ccw")) {
      faceSet.ccw = ReadBool(w, inProto, faceSet.ccw);
    } else if (kind == NodeKind::Coordinate && t.Is("point")) {
      value = ParseArray(w, ArrayKind::Points, inProto);
    } else if (kind == NodeKind::Transform && ReadTransformField(w, type, t, value)) {
      // its numbers are read
    } else if ((kind == NodeKind::Switch && (t.Is("choice") || t.Is("children"))) ||
               (kind == NodeKind::LOD && (t.Is("level") || t.Is("children")))) {
      w.pending.resize(mark);  // the last of such fields holds
      ParseChoices(w, inProto);
    } else if (kind == NodeKind::Switch && t.Is("whichChoice")) {
      value = ReadInteger(w, inProto, -1);
    } else if (kind == NodeKind::Inline && t.Is("url")) {
      ReadUrls(w, inProto, &urls);
    } else {
      NodeRef node = ParseValue(w, inProto);
      if (kind != NodeKind::Switch && kind != NodeKind::LOD) Keep(w, node);
    }
  }
  Leave(w);
  return EndNode(w, type, kind, mark, faceSet, value, geometry, &urls);
}

// The statements of the scene, or of a PROTO's body up to its closing brace.
void ParseStatements(Walk& w, bool inProto, const Token* body) {
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::End) {
      if (body) RejectAtEnd(w.end, "the file ends inside the PROTO body begun at line " + LineText(body->begin));
      return;
    }
    if (body && t.kind == Kind::CloseBrace) return;
    if (t.kind != Kind::Word) RejectAt(t.begin, "unexpected " + Describe(t));
    if (t.Is("DEF")) {
      Keep(w, ParseDef(w, inProto, t));
    } else if (t.Is("USE")) {
      Keep(w, ResolveUse(w, inProto, false));
    } else if (t.Is("PROTO") || t.Is("EXTERNPROTO")) {
      ParseProto(w, t);
    } else if (t.Is("ROUTE")) {
      ParseRoute(w);
    } else if (t.Is("PROFILE")) {  // X3D's header statements
      ExpectWord(w, "a profile name must follow PROFILE");
    } else if (t.Is("COMPONENT")) {
      Token name = ExpectWord(w, "a component name must follow COMPONENT");
      if (name.end[-1] == ':') {
        ExpectWord(w, "a level must follow the component's name");
      } else if (Peek(w).Is(":")) {
        Next(w);
        ExpectWord(w, "a level must follow the component's name");
      } else if (Peek(w).kind == Kind::Word && *Peek(w).begin == ':') {
        Next(w);
      }
    } else if (t.Is("META")) {
      for (int i = 0; i < 2; ++i)
        if (Next(w).kind != Kind::String) RejectAt(t.begin, "META takes two strings");
    } else if (t.Is("UNIT")) {
      for (int i = 0; i < 3; ++i) ExpectWord(w, "UNIT takes a category, a name and a conversion factor");
    } else if (t.Is("IMPORT") || t.Is("EXPORT")) {
      ExpectWord(w, "a name must follow IMPORT or EXPORT");
      if (Peek(w).Is("AS")) {
        Next(w);
        ExpectWord(w, "a name must follow AS");
      }
    } else {
      Keep(w, ParseNode(w, t, inProto));
    }
  }
}

// PROTO name [ interface ] { body } and EXTERNPROTO name [ interface ] urls:
// read, and nothing in them is part of the model.
void ParseProto(Walk& w, const Token& keyword) {
  Enter(w, keyword.begin);
  Token name = ExpectWord(w, "a name must follow PROTO or EXTERNPROTO");
  Expect(w, Kind::OpenBracket, "[", name);
  const bool external = keyword.Is("EXTERNPROTO");
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::CloseBracket) break;
    if (t.kind == Kind::End)
      RejectAtEnd(w.end, "the file ends inside the interface of the PROTO begun at line " + LineText(keyword.begin));
    if (!IsDeclaration(t)) RejectAt(t.begin, "a field declaration expected in the interface of a PROTO, not " + Describe(t));
    ParseDeclaration(w, t, !external, true);
  }
  if (external) {
    const Token& url = Peek(w);
    if (url.kind == Kind::OpenBracket || url.kind == Kind::String) ParseValue(w, true);
    else RejectAt(url.begin, "the URL of an EXTERNPROTO expected, not " + Describe(url));
  } else {
    Token open = Next(w);
    if (open.kind != Kind::OpenBrace) RejectAt(open.begin, "the body of a PROTO must follow its interface, not " + Describe(open));
    ParseStatements(w, true, &open);
  }
  Leave(w);
}

// ---- VRML 1.0 -------------------------------------------------------------------

enum class Node1 { Other, Shape, Separator, Group, TransformSeparator, Switch, LOD, Coordinate3, FaceSet, Transform };

Node1 TypeOf1(const Token& type) {
  static const struct {
    const char* name;
    Node1 kind;
  } kTypes[] = {{"Separator", Node1::Separator},      {"WWWAnchor", Node1::Separator},
                {"Group", Node1::Group},              {"TransformSeparator", Node1::TransformSeparator},
                {"Switch", Node1::Switch},            {"LOD", Node1::LOD},
                {"Coordinate3", Node1::Coordinate3},  {"IndexedFaceSet", Node1::FaceSet},
                {"Transform", Node1::Transform},      {"Translation", Node1::Transform},
                {"Rotation", Node1::Transform},       {"Scale", Node1::Transform},
                {"MatrixTransform", Node1::Transform}, {"Cube", Node1::Shape},
                {"Sphere", Node1::Shape},             {"Cone", Node1::Shape},
                {"Cylinder", Node1::Shape},           {"AsciiText", Node1::Shape},
                {"IndexedLineSet", Node1::Shape},     {"PointSet", Node1::Shape}};
  for (const auto& t : kTypes)
    if (type.Is(t.name)) return t.kind;
  return Node1::Other;
}

// Passes over the rest of a node whose opening brace has been read.
void SkipNode1(Walk& w, const Token& type) {
  for (int64_t open = 1; open > 0;) {
    Token t = Next(w);
    if (t.kind == Kind::OpenBrace) ++open;
    else if (t.kind == Kind::CloseBrace) --open;
    else if (t.kind == Kind::End)
      RejectAtEnd(w.end, "the file ends inside the " + Quoted(type.Text()) + " node begun at line " + LineText(type.begin));
  }
}

// Passes over a field's value: a list, a bit mask "( A | B )", numbers and
// strings, or one word.
void SkipValue1(Walk& w) {
  const Token& t = Peek(w);
  if (t.kind == Kind::OpenBracket) {
    Token open = Next(w);
    for (Token item = Next(w); item.kind != Kind::CloseBracket; item = Next(w))
      if (item.kind == Kind::End) RejectAtEnd(w.end, "the file ends inside the list begun at line " + LineText(open.begin));
  } else if (t.kind == Kind::Word && *t.begin == '(') {
    for (Token part = Next(w); part.kind != Kind::Word || part.end[-1] != ')'; part = Next(w))
      if (part.kind == Kind::End) RejectAtEnd(w.end, "the file ends inside a bit mask begun at line " + LineText(t.begin));
  } else if (t.kind == Kind::String || IsNumberWord(t)) {
    while (Peek(w).kind == Kind::String || IsNumberWord(Peek(w))) Next(w);
  } else if (t.kind == Kind::Word && !t.Is("DEF") && !t.Is("USE") && !BeginsNode(w, t)) {
    Next(w);
  }
}

NodeRef ParseNode1(Walk& w, const Token& type);

// A node, DEF or USE where VRML 1.0 has children; its record is kept.
void ParseChild1(Walk& w, const Token& t) {
  if (t.Is("DEF")) {
    Enter(w, t.begin);
    Token name = ExpectWord(w, "a name must follow DEF");
    Token type = ExpectWord(w, "a node type must follow a DEF name");
    NodeRef node = ParseNode1(w, type);
    w.names[name.Text()] = node;
    Keep(w, node);
    Leave(w);
  } else if (t.Is("USE")) {
    Token name = ExpectWord(w, "a name must follow USE");
    auto found = w.names.find(name.Text());
    if (found == w.names.end()) return;
    NodeRef node = found->second;
    node.usedAt = name.begin;
    Keep(w, node);
  } else {
    Keep(w, ParseNode1(w, t));
  }
}

// A VRML 1.0 node after its type name.
NodeRef ParseNode1(Walk& w, const Token& type) {
  Expect(w, Kind::OpenBrace, "{", type);
  const Node1 kind = TypeOf1(type);
  if (kind == Node1::Other || kind == Node1::Shape) {
    if (kind == Node1::Shape) CountOtherGeometry(w, type.Text());
    SkipNode1(w, type);
    return {};
  }
  Enter(w, type.begin);
  const size_t mark = w.pending.size();
  const bool group = kind == Node1::Separator || kind == Node1::Group || kind == Node1::TransformSeparator ||
                     kind == Node1::Switch || kind == Node1::LOD;
  int32_t value = kind == Node1::Transform ? NewTransform(w) : -1;
  FaceSet faceSet;
  for (;;) {
    Token t = NextInNode(w, type);
    if (t.kind == Kind::CloseBrace) break;
    if (group && (t.Is("DEF") || t.Is("USE") || BeginsNode(w, t))) {
      ParseChild1(w, t);
    } else if (kind == Node1::Switch && t.Is("whichChild")) {
      value = ReadInteger(w, false, -1);
    } else if (kind == Node1::Coordinate3 && t.Is("point")) {
      value = ParseArray(w, ArrayKind::Points, false);
    } else if (kind == Node1::FaceSet && t.Is("coordIndex")) {
      faceSet.indices = ParseArray(w, ArrayKind::Polygons, false);
    } else if (kind == Node1::Transform && ReadTransformField(w, type, t, value)) {
      // its numbers are read
    } else if (BeginsNode(w, t)) {  // a node where VRML 1.0 has none
      Next(w);
      SkipNode1(w, t);
    } else {
      SkipValue1(w);
    }
  }
  Leave(w);
  NodeRef node;
  node.kind = NodeKind::Other;
  node.type = type.Text();
  switch (kind) {
    case Node1::Coordinate3:
      node.record = NewRecord(w, Rec::Coordinate3, value, mark, type.begin);
      break;
    case Node1::Transform:
      node.record = NewRecord(w, Rec::Matrix, value, mark, type.begin);
      break;
    case Node1::FaceSet:
      w.scene->faceSets.push_back(faceSet);
      node.record = NewRecord(w, Rec::FaceSet1, static_cast<int32_t>(w.scene->faceSets.size() - 1), mark, type.begin);
      break;
    default: {
      static const Rec kGroups[] = {Rec::Separator, Rec::Group1, Rec::TransformSeparator, Rec::Switch1, Rec::LOD1};
      const Rec rec = kGroups[static_cast<int>(kind) - static_cast<int>(Node1::Separator)];
      if (w.pending.size() > mark) node.record = NewRecord(w, rec, value, mark, type.begin);
      break;
    }
  }
  return node;
}

void ParseStatements1(Walk& w) {
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::End) return;
    if (t.kind != Kind::Word) RejectAt(t.begin, "unexpected " + Describe(t));
    ParseChild1(w, t);
  }
}

// ---- Files ---------------------------------------------------------------------

// Walks one file; its root statements become its roots in the graph.
void WalkFile(Graph& g, int32_t file, const char* begin, const char* end, Grammar grammar, bool transforms, Scene* scene) {
  Walk w;
  w.p = begin;
  w.end = end;
  w.scene = scene;
  w.graph = &g;
  w.file = file;
  w.transforms = transforms;
  w.grammar = grammar;
  if (grammar == Grammar::Vrml1) ParseStatements1(w);
  else ParseStatements(w, false, nullptr);
  File& f = g.files[static_cast<size_t>(file)];
  f.first = static_cast<uint32_t>(g.children.size());
  f.count = static_cast<uint32_t>(w.pending.size());
  g.children.insert(g.children.end(), w.pending.begin(), w.pending.end());
}

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
}

// A url string as it stands (in quotes, with escapes) as text.
std::string Unquoted(std::string_view quoted) {
  std::string text;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
    text += quoted[i];
  }
  return text;
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') return true;
  if (!path.empty() && path[0] == '\\') return true;
#endif
  return !path.empty() && path[0] == '/';
}

// The path of the file a url names, beside the file `from` when it is
// relative; false for a url that is not of a local file.
bool LocalPath(const std::string& from, std::string url, std::string* path) {
  url = url.substr(0, url.find('#'));
  // A scheme: letters, digits, "+", "-", "." and a colon, two characters at
  // least (so that a drive letter is none).
  size_t colon = url.find(':');
  bool scheme = colon != std::string::npos && colon >= 2 && isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 0; scheme && i < colon; ++i)
    scheme = isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.';
  if (scheme) {
    std::string name = url.substr(0, colon);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name != "file") return false;
    url.erase(0, colon + 1);
    if (url.compare(0, 2, "//") == 0) {  // file://host/path: only this machine's
      size_t slash = url.find('/', 2);
      std::string host = url.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (!host.empty() && host != "localhost") return false;
      url = slash == std::string::npos ? "" : url.substr(slash);
#ifdef _WIN32
      if (url.size() >= 3 && url[0] == '/' && url[2] == ':') url.erase(0, 1);  // file:///C:/...
#endif
    }
  }
  std::string decoded;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && HexDigit(url[i + 1]) >= 0 && HexDigit(url[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(url[i + 1]) * 16 + HexDigit(url[i + 2]));
      i += 2;
    } else {
      decoded += url[i];
    }
  }
  if (IsAbsolutePath(decoded)) {
    *path = decoded;
  } else {
    const char* name = fileio::PathFileName(from.c_str());
    *path = from.substr(0, static_cast<size_t>(name - from.c_str())) + decoded;
  }
  return true;
}

void WarnInline(const PendingInline& p, const Graph& g, const std::string& why) {
  printf("Inline left out: %s: %s\n", PlaceOf(g.records[p.record].at).c_str(), why.c_str());
}

// Finds the file of the Inline `index` by the first of its urls that names a
// file that can be read, walking it unless it was walked before.
void ResolveInline(Graph& g, size_t index, bool transforms, Scene* scene) {
  const PendingInline p = g.inlines[index];
  const std::string from = g.files[static_cast<size_t>(p.file)].path;
  const int depth = g.files[static_cast<size_t>(p.file)].depth + 1;
  std::string why;
  for (std::string_view quoted : p.urls) {
    const std::string url = Unquoted(quoted);
    std::string path;
    if (!LocalPath(from, url, &path)) {
      if (why.empty()) why = "\"" + Quoted(url) + "\" is not a local file";
      continue;
    }
    const std::string identity = FileIdentity(path);
    if (identity.empty()) {
      why = "\"" + Quoted(url) + "\" cannot be opened";
      continue;
    }
    int32_t file = -1;
    for (size_t f = 0; f < g.files.size() && file < 0; ++f)
      if (g.files[f].identity == identity) file = static_cast<int32_t>(f);
    if (file < 0) {
      if (depth > kMaxInlineDepth) {
        WarnInline(p, g, "\"" + Quoted(url) + "\" would nest more than " + std::to_string(kMaxInlineDepth) + " files deep");
        return;
      }
      SceneText text;
      std::string reason;
      if (!OpenInlinedText(path, &text, &reason)) {
        why = "\"" + Quoted(url) + "\" " + reason;
        continue;
      }
      file = static_cast<int32_t>(g.files.size());
      g.files.push_back({text.path, identity, depth});
      WalkFile(g, file, text.begin, text.end, text.grammar, transforms, scene);
    }
    g.records[p.record].value = file;
    return;
  }
  if (!why.empty()) WarnInline(p, g, why);
}

// ---- The blocks -----------------------------------------------------------------

const Placement kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// a after b: (a o b)(p) = a(b(p)).
Placement Compose(const Placement& a, const Placement& b) {
  Placement c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = j == 3 ? a.m[i][3] : 0;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      c.m[i][j] = sum;
    }
  return c;
}

Placement Translation(double x, double y, double z) { return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}}; }

Placement Scaling(const double s[3]) { return {{{s[0], 0, 0, 0}, {0, s[1], 0, 0}, {0, 0, s[2], 0}}}; }

// The rotation by `angle` radians about the axis (x, y, z), right-handed;
// none about an axis of length 0.
Placement Rotation(const double r[4], double angle) {
  const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (length == 0) return kIdentity;
  const double x = r[0] / length, y = r[1] / length, z = r[2] / length;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0}}};
}

// What a Transform does to the points of its children:
// p' = T C R SR S SR^-1 C^-1 p. A VRML 1.0 matrix moves row vectors,
// p' = p M, the translation in its last row.
Placement PlacementOf(const TransformNode& t) {
  if (t.isMatrix) {
    Placement p;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) p.m[i][j] = t.matrix[4 * j + i];
      p.m[i][3] = t.matrix[12 + i];
    }
    return p;
  }
  Placement p = Translation(t.translation[0] + t.center[0], t.translation[1] + t.center[1], t.translation[2] + t.center[2]);
  p = Compose(p, Rotation(t.rotation, t.rotation[3]));
  p = Compose(p, Rotation(t.scaleOrientation, t.scaleOrientation[3]));
  p = Compose(p, Scaling(t.scale));
  p = Compose(p, Rotation(t.scaleOrientation, -t.scaleOrientation[3]));
  return Compose(p, Translation(-t.center[0], -t.center[1], -t.center[2]));
}

// The children of record `r` that are drawn: `drawn` as a browser draws the
// scene, else all of them.
struct Range {
  uint32_t first, count;
};
Range DrawnChildren(const Graph& g, const Record& r, bool drawn) {
  if (r.kind == Rec::Inline) {
    if (r.value < 0) return {0, 0};
    const File& f = g.files[static_cast<size_t>(r.value)];
    return {f.first, f.count};
  }
  if (!drawn) return {r.first, r.count};
  switch (r.kind) {
    case Rec::Switch:
    case Rec::Switch1:
      if (r.kind == Rec::Switch1 && r.value == -3) return {r.first, r.count};
      if (r.value < 0 || static_cast<uint32_t>(r.value) >= r.count) return {0, 0};
      return {r.first + static_cast<uint32_t>(r.value), 1};
    case Rec::LOD:
    case Rec::LOD1:
      return {r.first, std::min<uint32_t>(r.count, 1)};
    default:
      return {r.first, r.count};
  }
}

int64_t AddSaturated(int64_t a, int64_t b) {
  const int64_t kMax = INT64_MAX / 4;
  return a > kMax - b ? kMax : a + b;
}

// Counts the records visited as the roots of the input are drawn, once for
// every record (without recursion: Inlines nest files in files), and
// refuses a scene that would take too many; every Inline that would draw a
// file inside itself is left out, so that the graph has no cycle after.
// Returns the records reached, each after the records it draws.
std::vector<uint32_t> CountExpansion(Graph& g, bool drawn) {
  const size_t n = g.records.size();
  std::vector<int64_t> visits(n, -1);
  std::vector<uint32_t> finished;
  std::vector<int> fileDepth(g.files.size(), 0);  // how often each file is being drawn now
  struct Frame {
    uint32_t record, next;
  };
  std::vector<Frame> stack;
  const int64_t limit = kMaxExpansion * static_cast<int64_t>(n + g.children.size() + 1);
  auto finish = [&](uint32_t r) {
    const Record& rec = g.records[r];
    const Range range = DrawnChildren(g, rec, drawn);
    int64_t v = 1;
    for (uint32_t c = range.first; c < range.first + range.count; ++c) {
      const uint32_t child = g.children[c].record;
      if (child != kNone) v = AddSaturated(v, visits[child]);
    }
    visits[r] = v;
    finished.push_back(r);
    if (v > limit)
      RejectAt(rec.at, "its USEs would expand its scene of " + std::to_string(n) + " nodes more than " +
                           std::to_string(kMaxExpansion) + " times over");
  };
  auto enter = [&](uint32_t r) {
    Record& rec = g.records[r];
    if (rec.kind == Rec::Inline && rec.value >= 0) {
      if (fileDepth[static_cast<size_t>(rec.value)] > 0) {
        printf("Inline left out: %s: \"%s\" inlines this file (a cycle)\n", PlaceOf(rec.at).c_str(),
               Quoted(g.files[static_cast<size_t>(rec.value)].path).c_str());
        rec.value = -1;
      } else {
        ++fileDepth[static_cast<size_t>(rec.value)];
      }
    }
    stack.push_back({r, DrawnChildren(g, rec, drawn).first});
  };
  int64_t total = 0;
  fileDepth[0] = 1;
  const File root = g.files[0];
  for (uint32_t c = root.first; c < root.first + root.count; ++c) {
    const uint32_t top = g.children[c].record;
    if (visits[top] < 0) enter(top);
    while (!stack.empty()) {
      Frame& f = stack.back();
      const Record& rec = g.records[f.record];
      const Range range = DrawnChildren(g, rec, drawn);
      if (f.next < range.first + range.count) {
        const uint32_t child = g.children[f.next++].record;
        if (child != kNone && visits[child] < 0) enter(child);
        continue;
      }
      const uint32_t r = f.record;
      stack.pop_back();
      if (rec.kind == Rec::Inline && rec.value >= 0) --fileDepth[static_cast<size_t>(rec.value)];
      finish(r);
    }
    total = AddSaturated(total, visits[top]);
  }
  if (total > limit)
    RejectAt(g.records[g.children[root.first].record].at, "its USEs would expand its scene of " + std::to_string(n) +
                                                              " nodes more than " + std::to_string(kMaxExpansion) +
                                                              " times over");
  return finished;
}

// Whether a record, drawn once without transforms, has given all it can:
// every VRML 2.0 record and a VRML 1.0 scope; not what changes the state
// after it, nor a VRML 1.0 face set, whose points the state gives.
bool DrawnOnce(Rec kind) {
  switch (kind) {
    case Rec::Group1:
    case Rec::TransformSeparator:
    case Rec::Switch1:
    case Rec::LOD1:
    case Rec::Coordinate3:
    case Rec::Matrix:
    case Rec::FaceSet1:
      return false;
    default:
      return true;
  }
}

// Draws the scene: the blocks in the order a browser meets them. With
// `transforms` every record is drawn wherever it is used, placed; else each
// record that keeps the state is drawn once, and a VRML 1.0 face set once
// for each set of points it is drawn with.
void DrawBlocks(const Graph& g, bool transforms, Scene* scene) {
  std::vector<Placement> local;
  for (const TransformNode& t : g.transforms) local.push_back(PlacementOf(t));
  struct State {
    Placement placement;
    int32_t points;         // VRML 1.0: the array of the last Coordinate3
    const char* usedAt;     // the innermost USE or Inline on the way
  };
  struct Frame {
    uint32_t record, next;
    State saved;
  };
  std::vector<Frame> stack;
  std::vector<bool> drawn(g.records.size(), false);
  std::set<std::pair<int32_t, int32_t>> points;  // the points of every block so far: (face set or -1, array)
  std::set<std::pair<int32_t, int32_t>> faceSets;  // without transforms: the VRML 1.0 face sets drawn with these points
  State state{kIdentity, -1, nullptr};
  auto emit = [&](int32_t faceSet, int32_t array, bool vrml1, const char* at) {
    if (!transforms && vrml1 && !faceSets.insert({faceSet, array}).second) return;
    const bool own = points.insert({vrml1 ? faceSet : -1, array}).second;
    scene->blocks.push_back({faceSet, array, own, at, state.usedAt ? state.usedAt : at});
    if (transforms) scene->placements.push_back(state.placement);
  };
  auto visit = [&](const Child& c) {
    if (c.record == kNone) return;
    const Record& r = g.records[c.record];
    if (!transforms && DrawnOnce(r.kind)) {
      if (drawn[c.record]) return;
      drawn[c.record] = true;
    }
    State saved = state;
    if (c.usedAt) state.usedAt = c.usedAt;
    switch (r.kind) {
      case Rec::Coordinate3:
        state.points = r.value;
        state.usedAt = saved.usedAt;
        return;
      case Rec::Matrix:
        if (transforms) state.placement = Compose(state.placement, local[static_cast<size_t>(r.value)]);
        state.usedAt = saved.usedAt;
        return;
      case Rec::FaceSet1:
        emit(r.value, state.points, true, r.at);
        state.usedAt = saved.usedAt;
        return;
      case Rec::Shape:
        if (r.value >= 0) emit(r.value, scene->faceSets[static_cast<size_t>(r.value)].points, false, r.at);
        break;
      case Rec::Transform:
        if (transforms) state.placement = Compose(state.placement, local[static_cast<size_t>(r.value)]);
        break;
      case Rec::Inline:
        if (r.value >= 0) state.usedAt = r.at;
        break;
      default:
        break;
    }
    stack.push_back({c.record, DrawnChildren(g, r, transforms).first, saved});
  };
  // The state a record keeps to itself: all of it, or a VRML 1.0 group's
  // Coordinate3 and placement, which its followers see.
  auto leave = [&](const Frame& f) {
    switch (g.records[f.record].kind) {
      case Rec::Group1:
      case Rec::Switch1:
      case Rec::LOD1:
        state.usedAt = f.saved.usedAt;
        break;
      case Rec::TransformSeparator:
        state.placement = f.saved.placement;
        state.usedAt = f.saved.usedAt;
        break;
      default:
        state = f.saved;
        break;
    }
  };
  const File& root = g.files[0];
  for (uint32_t c = root.first; c < root.first + root.count; ++c) {
    visit(g.children[c]);
    while (!stack.empty()) {
      Frame& f = stack.back();
      const Range range = DrawnChildren(g, g.records[f.record], transforms);
      if (f.next < range.first + range.count) {
        visit(g.children[f.next++]);
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      leave(done);
    }
  }
}

// Without transforms: the blocks a browser draws beyond those read, which
// --transforms places. Each record is drawn as often as the records that
// draw it are (in the order of CountExpansion, reversed: every record
// before those it draws); a Shape is read once, a VRML 1.0 face set once
// for each set of points it is drawn with.
int64_t InstancesLeftOut(Graph& g, const Scene& scene) {
  const std::vector<uint32_t> order = CountExpansion(g, true);  // its cycles are gone: it says nothing
  std::vector<int64_t> times(g.records.size(), 0);
  const File& root = g.files[0];
  for (uint32_t c = root.first; c < root.first + root.count; ++c) ++times[g.children[c].record];
  for (auto r = order.rbegin(); r != order.rend(); ++r) {
    const Range range = DrawnChildren(g, g.records[*r], true);
    for (uint32_t c = range.first; c < range.first + range.count; ++c)
      if (g.children[c].record != kNone) times[g.children[c].record] += times[*r];
  }
  std::vector<int64_t> read(scene.faceSets.size(), 0);
  for (const SceneBlock& b : scene.blocks) ++read[static_cast<size_t>(b.faceSet)];
  int64_t left = 0;
  for (uint32_t r : order) {
    const Record& rec = g.records[r];
    if (rec.kind == Rec::Shape && rec.value >= 0) left += times[r] - 1;
    if (rec.kind == Rec::FaceSet1) left += std::max<int64_t>(0, times[r] - read[static_cast<size_t>(rec.value)]);
  }
  return left;
}

}  // namespace

const char* GeometryName(Geometry g) {
  static const char* const kNames[] = {"IndexedFaceSet",   "IndexedTriangleSet", "IndexedTriangleFanSet",
                                       "IndexedTriangleStripSet", "TriangleSet", "TriangleFanSet",
                                       "TriangleStripSet"};
  return kNames[static_cast<int>(g)];
}

void ReadScene(const SceneText& input, bool transforms, Scene* scene) {
  Graph g;
  g.files.push_back({input.path, input.identity, 1});
  WalkFile(g, 0, input.begin, input.end, input.grammar, transforms, scene);
  for (size_t i = 0; i < g.inlines.size(); ++i) ResolveInline(g, i, transforms, scene);
  CountExpansion(g, transforms);
  DrawBlocks(g, transforms, scene);
  if (!transforms) scene->instancesLeftOut = InstancesLeftOut(g, *scene);
}
