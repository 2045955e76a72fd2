/*
 * bkwrite.h - the value-type codes of the code-generation parameter record
 * and the split value that codes 9 and 10 carry.
 *
 * Shared by the plug-in's writers and by a host's codeGenPairHook, which
 * decodes each entry from its code, its data type word, rows and columns.
 * Plain C so that a host in any language can include it.
 */
#ifndef QUENLATRO_CODEGEN_BKWRITE_H
#define QUENLATRO_CODEGEN_BKWRITE_H

#ifdef __cplusplus
extern "C" {
#endif

/* What an entry's value points at; see the table beside each code. */
enum BkWriteValueType {
    BKWRITE_VALUE_ITEM = 0,           /* one opaque item; 1x1 */
    BKWRITE_VALUE_ITEM_ALT = 1,       /* as ITEM; only the code differs */
    BKWRITE_VALUE_ITEM_LIST = 2,      /* count opaque items; count x 1 */
    BKWRITE_VALUE_NUMBER = 3,         /* one double; 1x1 */
    BKWRITE_VALUE_NUMBER_VECTOR = 4,  /* count doubles; count x 1 */
    BKWRITE_VALUE_NUMBER_MATRIX = 5,  /* rows*columns doubles, column by column */
    BKWRITE_VALUE_TYPED_SCALAR = 6,   /* one value of the data type word's type */
    BKWRITE_VALUE_TYPED_VECTOR = 7,   /* count values of that type */
    BKWRITE_VALUE_TYPED_MATRIX = 8,   /* rows*columns values of that type */
    BKWRITE_VALUE_SPLIT_VECTOR = 9,   /* a BkWriteSplitValue of count elements */
    BKWRITE_VALUE_SPLIT_MATRIX = 10   /* a BkWriteSplitValue of rows*columns elements */
};

#define BKWRITE_VALUE_FIRST BKWRITE_VALUE_ITEM
#define BKWRITE_VALUE_LAST  BKWRITE_VALUE_SPLIT_MATRIX

/* Data type word: a host data type id in the low bits (0 double, 6 int32,
 * 8 boolean); this bit marks a split value that has an imaginary part. */
#define BKWRITE_DATA_TYPE_COMPLEX 0x10000
#define BKWRITE_DATA_TYPE_ID_MASK 0xFFFF

/* The value of codes 9 and 10: real parts and imaginary parts as two separate
 * arrays of the data type's elements. imag is null for a real value. */
typedef struct BkWriteSplitValue {
    const void *real;
    const void *imag;
} BkWriteSplitValue;

#ifdef __cplusplus
}
#endif

#endif /* QUENLATRO_CODEGEN_BKWRITE_H */
