// The scene walk: the VRML 2.0 grammar (ISO/IEC 14772 classic encoding) and
// X3D's classic VRML encoding, read once, front to back, without knowing the
// fields of most nodes. A field's value is told by its first tokens: a
// bracketed list, a node (a type name and a brace, DEF, USE, NULL), IS, or
// numbers, strings, TRUE and FALSE up to the next field name. Only Shape,
// IndexedFaceSet and Coordinate are looked into; the point and index arrays
// are noted as ranges of the text for the array stage, whose numbers are
// found by a search for the closing bracket, not token by token.
//
// Not model shapes: nodes inside PROTO declarations (their bodies and the
// defaults of their fields). A USEd Shape is not read again; a Shape that
// USEs a face set, or a face set that USEs a Coordinate, reads that node's
// arrays again as its own.
//
// Where Transform nodes are to be applied, their fields are read too, and
// each Shape notes the innermost Transform around it. A Transform's fields
// may follow its children, so the placements are worked out after the walk.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "translator/reader.h"

namespace {

enum class Kind { End, Word, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket };

struct Token {
  Kind kind = Kind::End;
  const char* begin = nullptr;
  const char* end = nullptr;
  std::string_view Text() const { return {begin, static_cast<size_t>(end - begin)}; }
  bool Is(std::string_view word) const { return kind == Kind::Word && Text() == word; }
};

// What a node is to the reader; `index` is the face set's, or the point
// array's of a Coordinate (-1 for none).
enum class NodeKind { None, Other, Shape, FaceSet, Coordinate, Transform };
struct NodeRef {
  NodeKind kind = NodeKind::None;
  int32_t index = -1;
};

// Real scene graphs nest a few dozen nodes deep; this keeps the walk's
// recursion far from the end of the stack.
const int kMaxDepth = 1000;

// A Transform's fields, with their defaults, and the Transform around it.
struct TransformNode {
  int32_t parent = -1;
  double translation[3] = {0, 0, 0};
  double rotation[4] = {0, 0, 1, 0};
  double scale[3] = {1, 1, 1};
  double scaleOrientation[4] = {0, 0, 1, 0};
  double center[3] = {0, 0, 0};
};

struct Walk {
  const char* p;
  const char* end;
  Token peeked;
  bool hasPeeked = false;
  Scene* scene;
  std::vector<int32_t> shapes;  // the face set of every Shape in file order, -1 for none
  std::unordered_map<std::string_view, NodeRef> names;
  int depth = 0;
  bool transforms = false;  // Transform nodes are read
  std::vector<TransformNode> transformNodes;
  int32_t transform = -1;                // the innermost Transform being read, or -1
  std::vector<int32_t> shapeTransforms;  // the innermost Transform of every Shape, or -1
  std::vector<const char*> shapeTypes;   // where every Shape's type name stands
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
    if (p == w.end) RejectAtEnd("the file ends inside the string begun at line " + std::to_string(LineOf(t.begin)));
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

bool IsDeclaration(const Token& t) {
  for (const char* word : {"field", "exposedField", "eventIn", "eventOut", "initializeOnly", "inputOutput",
                           "inputOnly", "outputOnly"})
    if (t.Is(word)) return true;
  return false;
}

bool DeclarationHasValue(const Token& t) {
  return t.Is("field") || t.Is("exposedField") || t.Is("initializeOnly") || t.Is("inputOutput");
}

// The "]" that closes an array of numbers begun at `p`, or null. Only a
// "#" makes the search look at the text character by character.
const char* FindArrayEnd(const char* p, const char* end, bool* comments) {
  const char* close = static_cast<const char*>(memchr(p, ']', static_cast<size_t>(end - p)));
  const char* hash = static_cast<const char*>(memchr(p, '#', static_cast<size_t>((close ? close : end) - p)));
  *comments = hash != nullptr;
  if (!hash) return close;
  for (const char* q = hash; q < end; ++q) {
    if (*q == '#')
      while (q + 1 < end && q[1] != '\n' && q[1] != '\r') ++q;
    else if (*q == ']')
      return q;
  }
  return nullptr;
}

NodeRef ParseNode(Walk& w, const Token& type, bool inProto);
NodeRef ParseValue(Walk& w, bool inProto, bool mustResolve = false);
void ParseProto(Walk& w, const Token& keyword);

NodeRef ResolveUse(Walk& w, bool inProto, bool mustResolve) {
  Token name = ExpectWord(w, "a name must follow USE");
  if (inProto) return {};
  auto found = w.names.find(name.Text());
  if (found != w.names.end()) return found->second;
  if (mustResolve) RejectAt(name.begin, "USE " + Quoted(name.Text()) + " names no node defined before it");
  return {};
}

NodeRef ParseDef(Walk& w, bool inProto) {
  Token name = ExpectWord(w, "a name must follow DEF");
  Token type = ExpectWord(w, "a node type must follow a DEF name");
  NodeRef node = ParseNode(w, type, inProto);
  if (!inProto) w.names[name.Text()] = node;
  return node;
}

// A bracketed list of values or nodes, after its "[".
void ParseList(Walk& w, bool inProto, const Token& open) {
  if (IsNumberWord(Peek(w))) {  // numbers: found at once unless strings or nodes are mixed in
    bool comments;
    const char* close = FindArrayEnd(open.end, w.end, &comments);
    const char* stop = close ? close : w.end;
    size_t length = static_cast<size_t>(stop - open.end);
    if (close && !memchr(open.end, '"', length) && !memchr(open.end, '{', length) && !memchr(open.end, '[', length)) {
      JumpTo(w, close + 1);
      return;
    }
  }
  for (;;) {
    const Token& t = Peek(w);
    if (t.kind == Kind::CloseBracket) {
      Next(w);
      return;
    }
    if (t.kind == Kind::End) RejectAtEnd("the file ends inside the list begun at line " + LineText(open.begin));
    if (t.kind == Kind::String || IsValueWord(t) || t.Is("DEF") || t.Is("USE") || t.Is("NULL")) {
      ParseValue(w, inProto);
    } else if (t.kind == Kind::Word) {
      Token type = Next(w);
      ParseNode(w, type, inProto);
    } else {
      RejectAt(t.begin, "unexpected " + Describe(t) + " in the list begun at line " + LineText(open.begin));
    }
  }
}

// A field's value; for a node value, what the node is.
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
    Next(w);
    return ParseDef(w, inProto);
  }
  if (t.Is("USE")) {
    Next(w);
    return ResolveUse(w, inProto, mustResolve);
  }
  // A node when a brace follows the word; otherwise the word is the next
  // field's name and this one has no value.
  const char* after = SkipBlanks(t.end, w.end);
  if (after < w.end && *after == '{') {
    Token type = Next(w);
    return ParseNode(w, type, inProto);
  }
  return {};
}

// The numbers of a point or index array: a bracketed list, or a single value
// without brackets. Returns the array's number in the scene, or -1.
int32_t ParseArray(Walk& w, bool points, bool inProto) {
  const Token& t = Peek(w);
  const char* begin = t.begin;
  const char* end = t.begin;
  bool comments = false;
  if (t.kind == Kind::OpenBracket) {
    Token open = Next(w);
    end = FindArrayEnd(open.end, w.end, &comments);
    if (!end)
      RejectAtEnd(std::string("the file ends inside the ") + (points ? "point" : "index") + " array begun at line " +
                  LineText(open.begin));
    begin = open.end;
    JumpTo(w, end + 1);
  } else if (IsNumberWord(t)) {
    while (IsNumberWord(Peek(w))) end = Next(w).end;
  } else {
    ParseValue(w, inProto);
    return -1;
  }
  if (inProto) return -1;
  w.scene->arrays.push_back({begin, end, comments, points});
  return static_cast<int32_t>(w.scene->arrays.size() - 1);
}

// "eventIn SFBool name", "field SFFloat name 1", "field SFNode name IS other", ...
void ParseDeclaration(Walk& w, const Token& keyword, bool withValue, bool inProto) {
  ExpectWord(w, "a field type must follow eventIn, eventOut, field or exposedField");
  ExpectWord(w, "a field name must follow its type");
  if (Peek(w).Is("IS")) {
    Next(w);
    ExpectWord(w, "a field name must follow IS");
  } else if (withValue && DeclarationHasValue(keyword)) {
    ParseValue(w, inProto);
  }
}

void ParseRoute(Walk& w) {
  ExpectWord(w, "an event must follow ROUTE");
  Token to = ExpectWord(w, "TO must follow the first event of a ROUTE");
  if (!to.Is("TO")) RejectAt(to.begin, "TO must follow the first event of a ROUTE, not " + Describe(to));
  ExpectWord(w, "an event must follow TO");
}

NodeKind KindOf(std::string_view type, bool transforms) {
  if (type == "Shape") return NodeKind::Shape;
  if (type == "IndexedFaceSet") return NodeKind::FaceSet;
  if (type == "Coordinate" || type == "CoordinateDouble") return NodeKind::Coordinate;
  if (transforms && type == "Transform") return NodeKind::Transform;
  return NodeKind::Other;
}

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
// p' = T C R SR S SR^-1 C^-1 p.
Placement PlacementOf(const TransformNode& t) {
  Placement p = Translation(t.translation[0] + t.center[0], t.translation[1] + t.center[1], t.translation[2] + t.center[2]);
  p = Compose(p, Rotation(t.rotation, t.rotation[3]));
  p = Compose(p, Rotation(t.scaleOrientation, t.scaleOrientation[3]));
  p = Compose(p, Scaling(t.scale));
  p = Compose(p, Rotation(t.scaleOrientation, -t.scaleOrientation[3]));
  return Compose(p, Translation(-t.center[0], -t.center[1], -t.center[2]));
}

// The n numbers of a Transform's field into `values`.
void ReadNumbers(Walk& w, const Token& field, double* values, int n) {
  for (int i = 0; i < n; ++i) {
    Token t = Next(w);
    const char* begin = t.begin + (t.kind == Kind::Word && *t.begin == '+');
    auto [stop, error] = std::from_chars(begin, t.end, values[i]);
    if (t.kind != Kind::Word || error != std::errc() || stop != t.end || !std::isfinite(values[i]))
      RejectAt(t.begin, "the " + std::string(field.Text()) + " of a Transform takes " + std::to_string(n) +
                            " numbers, not " + Describe(t));
  }
}

// Reads the value of the Transform field `field` of node `index`; false
// for a field that does not place the children. Kept out of ParseNode, so
// that the deepest nesting takes no more stack for it.
[[gnu::noinline]] bool ReadTransformField(Walk& w, const Token& field, int32_t index) {
  TransformNode& node = w.transformNodes[static_cast<size_t>(index)];
  const struct {
    const char* name;
    double* values;
    int count;
  } fields[] = {{"translation", node.translation, 3},
                {"rotation", node.rotation, 4},
                {"scale", node.scale, 3},
                {"scaleOrientation", node.scaleOrientation, 4},
                {"center", node.center, 3}};
  for (const auto& f : fields)
    if (field.Is(f.name)) {
      ReadNumbers(w, field, f.values, f.count);
      return true;
    }
  return false;
}

// The bookkeeping of a Shape or Transform node begun, kept out of
// ParseNode for the same reason.
[[gnu::noinline]] void BeginShape(Walk& w, const Token& type) {
  w.shapes.push_back(-1);
  w.shapeTransforms.push_back(w.transform);
  w.shapeTypes.push_back(type.begin);
}

[[gnu::noinline]] void BeginTransform(Walk& w) {
  TransformNode node;
  node.parent = w.transform;
  w.transformNodes.push_back(node);
  w.transform = static_cast<int32_t>(w.transformNodes.size() - 1);
}

NodeRef ParseNode(Walk& w, const Token& type, bool inProto) {
  Expect(w, Kind::OpenBrace, "{", type);
  if (++w.depth > kMaxDepth) RejectAt(type.begin, "nodes nested more than " + std::to_string(kMaxDepth) + " deep");
  const NodeKind kind = inProto ? NodeKind::Other : KindOf(type.Text(), w.transforms);
  size_t shape = w.shapes.size();
  if (kind == NodeKind::Shape) BeginShape(w, type);
  const int32_t outer = w.transform;
  if (kind == NodeKind::Transform) BeginTransform(w);
  const int32_t transform = w.transform;
  FaceSet faceSet;
  int32_t points = -1;
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::CloseBrace) break;
    if (t.kind == Kind::End)
      RejectAtEnd("the file ends inside the " + Quoted(type.Text()) + " node begun at line " + LineText(type.begin));
    if (t.kind != Kind::Word) RejectAt(t.begin, "unexpected " + Describe(t) + " in the " + Quoted(type.Text()) + " node begun at line " + LineText(type.begin));
    if (t.Is("ROUTE")) {
      ParseRoute(w);
    } else if (t.Is("PROTO") || t.Is("EXTERNPROTO")) {
      ParseProto(w, t);
    } else if (IsDeclaration(t)) {  // a Script's interface
      ParseDeclaration(w, t, true, inProto);
    } else if (kind == NodeKind::Shape && t.Is("geometry")) {
      NodeRef geometry = ParseValue(w, inProto, true);
      w.shapes[shape] = geometry.kind == NodeKind::FaceSet ? geometry.index : -1;
    } else if (kind == NodeKind::FaceSet && t.Is("coord")) {
      NodeRef coord = ParseValue(w, inProto, true);
      faceSet.points = coord.kind == NodeKind::Coordinate ? coord.index : -1;
    } else if (kind == NodeKind::FaceSet && t.Is("coordIndex")) {
      faceSet.indices = ParseArray(w, false, inProto);
    } else if (kind == NodeKind::FaceSet && t.Is("convex")) {
      if (Peek(w).Is("TRUE") || Peek(w).Is("FALSE")) faceSet.convex = Peek(w).Is("TRUE");
      ParseValue(w, inProto);
    } else if (kind == NodeKind::Coordinate && t.Is("point")) {
      points = ParseArray(w, true, inProto);
    } else if (kind == NodeKind::Transform && ReadTransformField(w, t, transform)) {
      // its numbers are read
    } else {
      ParseValue(w, inProto);
    }
  }
  --w.depth;
  w.transform = outer;
  switch (kind) {
    case NodeKind::FaceSet:
      w.scene->faceSets.push_back(faceSet);
      return {kind, static_cast<int32_t>(w.scene->faceSets.size() - 1)};
    case NodeKind::Coordinate:
      return {kind, points};
    default:
      return {kind, -1};
  }
}

// The statements of the scene, or of a PROTO's body up to its closing brace.
void ParseStatements(Walk& w, bool inProto, const Token* body) {
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::End) {
      if (body) RejectAtEnd("the file ends inside the PROTO body begun at line " + LineText(body->begin));
      return;
    }
    if (body && t.kind == Kind::CloseBrace) return;
    if (t.kind != Kind::Word) RejectAt(t.begin, "unexpected " + Describe(t));
    if (t.Is("DEF")) {
      ParseDef(w, inProto);
    } else if (t.Is("USE")) {
      ExpectWord(w, "a name must follow USE");  // the node is not read again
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
      ParseNode(w, t, inProto);
    }
  }
}

// PROTO name [ interface ] { body } and EXTERNPROTO name [ interface ] urls:
// read, and nothing in them is part of the model.
void ParseProto(Walk& w, const Token& keyword) {
  if (++w.depth > kMaxDepth) RejectAt(keyword.begin, "nodes nested more than " + std::to_string(kMaxDepth) + " deep");
  Token name = ExpectWord(w, "a name must follow PROTO or EXTERNPROTO");
  Expect(w, Kind::OpenBracket, "[", name);
  const bool external = keyword.Is("EXTERNPROTO");
  for (;;) {
    Token t = Next(w);
    if (t.kind == Kind::CloseBracket) break;
    if (t.kind == Kind::End) RejectAtEnd("the file ends inside the interface of the PROTO begun at line " + LineText(keyword.begin));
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
  --w.depth;
}

}  // namespace

void ReadScene(const char* begin, const char* end, bool transforms, Scene* scene) {
  Walk w;
  w.p = begin;
  w.end = end;
  w.scene = scene;
  w.transforms = transforms;
  ParseStatements(w, false, nullptr);
  // Every Transform's placement follows from its parent's, which was begun before it.
  std::vector<Placement> placements;
  for (const TransformNode& t : w.transformNodes)
    placements.push_back(Compose(t.parent >= 0 ? placements[static_cast<size_t>(t.parent)] : kIdentity, PlacementOf(t)));
  for (size_t i = 0; i < w.shapes.size(); ++i) {
    if (w.shapes[i] < 0) continue;
    scene->blocks.push_back(w.shapes[i]);
    if (!transforms) continue;
    const int32_t t = w.shapeTransforms[i];
    scene->placements.push_back(t >= 0 ? placements[static_cast<size_t>(t)] : kIdentity);
    scene->placedAt.push_back(w.shapeTypes[i]);
  }
}
