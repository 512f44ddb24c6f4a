// Vector math and interpolators: the documented values, aliasing rules and matrix layout.
#include <gtest/gtest.h>

#include <cmath>

#include "vantel/vantel.h"

namespace {

// EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place, so checks below that
// depend on exact bits use EXPECT_EQ instead.
void expectVec(const VTVector& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// want lists the matrix row by row: element i is row i / 3, column i % 3, so want[5] is m[1][2].
void expectMat(const VTMatrix& m, const float (&want)[9]) {
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(m.m[i / 3][i % 3], want[i]) << "element " << i;
}

} // namespace

TEST(Lerp, Values) {
    static const struct {
        float start, end, duration;
        bool smooth;
        float t, want;
    } cases[] = {
        {0, 256, 5000, true, 2500, 128},
        {0, 256, 5000, true, 5000, 256},
        {0, 256, 5000, false, 7500, 384},
        {0, 256, 5000, true, 7500, 0},
        {0, 256, 5000, true, 0, 0},
        {0, 256, 5000, false, -2500, -128},
        {255, 0, 250, true, 0, 255},
        {255, 0, 250, true, 125, 127.5f},
        {255, 0, 250, false, 125, 127.5f},
        {40, 120, 5000, false, 1250, 60},
        {0.04f, 0.08f, 10000, true, 10000, 0.08f},
        {5, 0, 1000, true, 1000, 0},
    };
    for (const auto& c : cases) {
        VTLerp l;
        vtLerpInit(&l, c.start, c.end, c.duration);
        EXPECT_EQ(l.start, c.start);
        EXPECT_EQ(l.end, c.end);
        EXPECT_EQ(l.duration, c.duration);
        float got = c.smooth ? vtLerpSmooth(&l, c.t) : vtLerpLinear(&l, c.t);
        EXPECT_FLOAT_EQ(got, c.want)
            << c.start << ".." << c.end << " at " << c.t << (c.smooth ? " smooth" : " linear");
    }
}

// The curve passes through p1 at t = 0 and through p2 at t = 1, whatever p0 and p3 are; four equal
// points give that value at every t.
TEST(Lerp, CatmullRom) {
    static const struct {
        float t, p0, p1, p2, p3, want;
    } cases[] = {
        {0, 7, -3, 11, 2, -3},
        {1, 7, -3, 11, 2, 11},
        {0.5f, 0, 1, 2, 3, 1.5f},
        {0.5f, 0, 0, 1, 1, 0.5f},
        {0.25f, 1, 1, 1, 1, 1},
        // 0.5 * (2 + 0.5 * 2 + 0.25 * (0 - 5 + 8 - 0) + 0.125 * (3 - 0 - 6 + 0)) = 1.6875
        {0.5f, 0, 1, 2, 0, 1.6875f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(vtCatmullRom(c.t, c.p0, c.p1, c.p2, c.p3), c.want) << c.t;
    }
}

// The To forms write a separate output; vtVecAdd, vtVecSub and vtVecScale change their first
// argument in place, so adding and then subtracting b returns to a.
TEST(Vector, Arithmetic) {
    VTVector a = {1, 2, 3}, b = {-4, 0.5f, 10}, out;
    vtVecAddTo(&out, &a, &b);
    expectVec(out, -3, 2.5f, 13);
    vtVecSubTo(&out, &a, &b);
    expectVec(out, 5, 1.5f, -7);
    vtVecCopy(&out, &a);
    vtVecAdd(&out, &b);
    expectVec(out, -3, 2.5f, 13);
    vtVecSub(&out, &b);
    expectVec(out, 1, 2, 3);
    vtVecScale(&out, -2);
    expectVec(out, -2, -4, -6);
    EXPECT_FLOAT_EQ(vtVecDot(&a, &b), -4 + 1 + 30);
    VTVector v = {2, 3, 6};
    EXPECT_FLOAT_EQ(vtVecLength(&v), 7);
}

// A zero vector stays zero instead of being divided by its zero length.
TEST(Vector, Normalize) {
    static const struct {
        VTVector in, want;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, -5}, {0, 0, -1}},
        {{2, 3, 6}, {2 / 7.0f, 3 / 7.0f, 6 / 7.0f}},
    };
    for (const auto& c : cases) {
        VTVector v = c.in;
        vtVecNormalize(&v);
        expectVec(v, c.want.x, c.want.y, c.want.z);
    }
    // Multiplying by 1 / L, not dividing by L: for (3, 1, 1) the two differ in the last bit.
    VTVector v = {3, 1, 1};
    vtVecNormalize(&v);
    // EXPECT_EQ here, since EXPECT_FLOAT_EQ would accept the one-bit difference this check is
    // about.
    EXPECT_EQ(v.x, 0.904534042f);
    EXPECT_NE(v.x, 3.0f / sqrtf(11.0f));
}

// Right-handed order: x cross y is z, and swapping the operands flips the sign. Third case: (0 *
// -1 - 3 * 2, 3 * 0 - 2 * -1, 2 * 2 - 0 * 0) = (-6, 2, 4); parallel inputs give zero.
TEST(Vector, Cross) {
    static const struct {
        VTVector a, b, want;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{2, 0, 3}, {0, 2, -1}, {-6, 2, 4}},
        {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        VTVector out;
        vtVecCross(&out, &c.a, &c.b);
        expectVec(out, c.want.x, c.want.y, c.want.z);
        VTVector a = c.a;
        // If out.x were stored before the y and z components read a.x, this aliased call would
        // give a different result.
        vtVecCross(&a, &a, &c.b); // the result may overwrite an input
        expectVec(a, c.want.x, c.want.y, c.want.z);
    }
}

TEST(Matrix, IdentityTransposeAndRowVectorProduct) {
    VTMatrix m;
    // Filling with 99 first shows that vtMatIdentity writes the zeros too, not only the diagonal.
    for (int i = 0; i < 9; i++) m.m[i / 3][i % 3] = 99;
    vtMatIdentity(&m);
    expectMat(m, {1, 0, 0, 0, 1, 0, 0, 0, 1});

    VTMatrix a = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}}, t;
    EXPECT_EQ(&a.m[1][0], &a.m[0][0] + 3); // row-major: m[r][c] is element r * 3 + c
    vtMatTranspose(&t, &a);
    expectMat(t, {1, 4, 7, 2, 5, 8, 3, 6, 10});

    // v * m: out.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0].
    VTVector v = {1, 0, 0}, out;
    vtVecMulMat(&out, &v, &a);
    expectVec(out, 1, 2, 3);
    v = {1, 1, 2};
    vtVecMulMat(&out, &v, &a);
    // Worked: x = 1 * 1 + 1 * 4 + 2 * 7 = 19, y = 2 + 5 + 16 = 23, z = 3 + 6 + 20 = 29.
    expectVec(out, 19, 23, 29);

    VTVector vs[3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 2}};
    // Each vector is replaced by its own product with a, so vs[1], the unit y vector, becomes row
    // 1 of a.
    vtVecArrayMulMat(vs, 3, &a);
    expectVec(vs[0], 1, 2, 3);
    expectVec(vs[1], 4, 5, 6);
    expectVec(vs[2], 19, 23, 29);
    vtVecArrayMulMat(vs, 0, &a);
    vtVecArrayMulMat(vs, -1, &a);
    expectVec(vs[0], 1, 2, 3);
}

TEST(Matrix, Products) {
    VTMatrix a = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
    VTMatrix b = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}}};
    VTMatrix p = a;
    // vtMatMul replaces its first argument with first times second: row 0 of a, (1, 2, 3), times b
    // gives (-2, 1, 6).
    vtMatMul(&p, &b);
    expectMat(p, {-2, 1, 6, -5, 4, 12, -8, 7, 20});
    VTMatrix sq = a;
    vtMatMul(&sq, &sq); // b may be a
    expectMat(sq, {30, 36, 45, 66, 81, 102, 109, 134, 169});

    VTMatrix arr[2] = {a, b};
    // Each element is multiplied by b on the right, so arr[1] becomes b times b.
    vtMatArrayMul(arr, 2, &b);
    expectMat(arr[0], {-2, 1, 6, -5, 4, 12, -8, 7, 20});
    expectMat(arr[1], {-1, 0, 0, 0, -1, 0, 0, 0, 4});
    vtMatArrayMul(arr, 0, &b);
    expectMat(arr[1], {-1, 0, 0, 0, -1, 0, 0, 0, 4});
}

TEST(Matrix, Rotation) {
    VTMatrix m;
    vtMatRotation(&m, 0, 0, 0);
    expectMat(m, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // A quarter turn of the third angle: sines (0, 0, 1), cosines (1, 1, 0).
    vtMatRotationSinCos(&m, 0, 0, 1, 1, 1, 0);
    expectMat(m, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    // A quarter turn of the second angle.
    vtMatRotationSinCos(&m, 0, 1, 0, 1, 0, 1);
    expectMat(m, {0, 0, -1, 0, 1, 0, 1, 0, 0});
    // A quarter turn of the first angle.
    vtMatRotationSinCos(&m, 1, 0, 0, 0, 1, 1);
    expectMat(m, {1, 0, 0, 0, 0, 1, 0, -1, 0});
    // Every element formula at once, with distinct values.
    vtMatRotationSinCos(&m, 2, 3, 5, 7, 11, 13);
    // The sines 2, 3, 5 and cosines 7, 11, 13 are not real sines and cosines, but their distinct
    // products show which factors feed each element; element 2, for instance, is minus the second
    // sine.
    expectMat(m, {11 * 13, 11 * 5, -3, 2 * 3 * 13 - 7 * 5, 7 * 13 + 2 * 3 * 5, 2 * 11,
                  7 * 3 * 13 + 2 * 5, 7 * 3 * 5 - 2 * 13, 7 * 11});
    // The angle form agrees with the sine/cosine form.
    VTMatrix r, w;
    vtMatRotation(&r, 0.3f, -1.2f, 2.5f);
    vtMatRotationSinCos(&w, sinf(0.3f), sinf(-1.2f), sinf(2.5f), cosf(0.3f), cosf(-1.2f),
                        cosf(2.5f));
    // Exact equality: the angle form must give the same bits as passing it sinf and cosf of the
    // same angles.
    for (int i = 0; i < 9; i++) EXPECT_EQ(r.m[i / 3][i % 3], w.m[i / 3][i % 3]);
    // A rotation keeps lengths.
    VTVector v = {3, -4, 12}, out;
    vtVecMulMat(&out, &v, &r);
    // 9 + 16 + 144 = 169, so a matrix that keeps lengths must return 13.
    EXPECT_NEAR(vtVecLength(&out), 13.0f, 1e-4f);
}
