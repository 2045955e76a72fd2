/*
 * block_record.h - the records that the host and the block share.
 *
 * The host owns every record declared here: it creates, sizes and releases
 * them, and hands the block a pointer on every call. The block reads and
 * writes the fields listed below and nothing else. Fields marked "host only"
 * follow the block's fields; the plug-in never touches them.
 *
 * The layout is plain C so that a host written in any language can share it.
 */
#ifndef QUENLATRO_HOST_BLOCK_RECORD_H
#define QUENLATRO_HOST_BLOCK_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Special values                                                            */
/* ------------------------------------------------------------------------ */

#define DYNAMIC_WIDTH          (-1)   /* port width settled by propagation */
#define INHERITED_COMPLEXITY   (-1)   /* port complexity settled by propagation */
#define INHERITED_SAMPLE_TIME  (-1.0) /* port sample time settled by propagation */
#define PORT_BASED_SAMPLE_TIMES (-1)  /* sampleTimeCount: the ports carry them */
#define COUNT_SET_LATER        (-1)   /* workCountHook count: fixed later */

#define COMPLEXITY_REAL    0
#define COMPLEXITY_COMPLEX 1

#define TASK_INDICATOR_MINUS_TWO (-2) /* callArgument passed on to outputs */

#define SIMULATION_MODE_SIZES_ONLY 1  /* hostInfo->simulationMode */
#define TIME_STEP_MAJOR            1  /* hostInfo->timeStepKind */

#define VERSION_STAMP 5200229         /* versionStamp; second element of a record handle */

/* Host data type ids (WorkRecord.dataType, code-generation data type words). */
#define DATA_TYPE_DOUBLE  0           /* 8-byte IEEE double */
#define DATA_TYPE_INT32   6           /* 32-bit signed integer */
#define DATA_TYPE_BOOLEAN 8           /* one byte, 0 or 1 */

/* Host array classes and flag bits. */
#define ARRAY_CLASS_TEXT   4          /* character data */
#define ARRAY_CLASS_DOUBLE 6          /* IEEE double */
#define ARRAY_CLASS_SINGLE 7          /* IEEE single */
#define ARRAY_CLASS_INT8   8
#define ARRAY_CLASS_UINT8  9
#define ARRAY_CLASS_INT16  10
#define ARRAY_CLASS_UINT16 11
#define ARRAY_CLASS_INT32  12
#define ARRAY_CLASS_UINT32 13
#define ARRAY_FLAG_SPARSE  0x20u      /* the array is stored sparse */
#define ARRAY_FLAG_NUMERIC 0x200u     /* the array holds numbers */

/* ------------------------------------------------------------------------ */
/* HostArray                                                                 */
/* ------------------------------------------------------------------------ */

/* The host's array value: dialog parameters, call arguments, the size column. */
typedef struct HostArray {
    int32_t  classId;    /* element class: ARRAY_CLASS_DOUBLE for doubles */
    uint32_t flags;      /* ARRAY_FLAG_NUMERIC, ARRAY_FLAG_SPARSE, host bits */
    int32_t  dimCount;   /* number of dimensions, at least 2 */
    int32_t *dims;       /* dimension lengths, rows first */
    void    *realData;   /* real parts, column by column, in the class's element type */
    void    *imagData;   /* imaginary parts in the same order, or null */
} HostArray;

/* ------------------------------------------------------------------------ */
/* SizeTable                                                                 */
/* ------------------------------------------------------------------------ */

#define SIZE_TABLE_LENGTH 38

/* Indices of the SizeTable entries the block uses; the other 25 are the host's. */
enum SizeIndex {
    SIZE_OUTPUT_PORT_COUNT    = 2,   /* number of output ports */
    SIZE_INPUT_PORT_COUNT     = 3,   /* number of input ports */
    SIZE_CALL_ARGUMENT        = 4,   /* argument of the current call (port index) */
    SIZE_SAMPLE_TIME_COUNT    = 6,   /* block sample times; -1: port based */
    SIZE_DECLARED_PARAM_COUNT = 7,   /* dialog parameters the block expects */
    SIZE_POINTER_WORK_COUNT   = 10,  /* pointer-work entries */
    SIZE_UNSIGNED_FIRST       = 15,  /* rows 15..18 are returned as unsigned */
    SIZE_UNSIGNED_LAST        = 18,
    SIZE_VERSION_STAMP        = 19,  /* VERSION_STAMP, written by every sizes call */
    SIZE_OPTION_BITS          = 23,  /* option bits for the host; returned unsigned */
    SIZE_SIZE_FLAGS           = 31   /* bit 0: dimension-information setters */
};

#define SIZE_FLAGS_DIMENSION_SETTERS 0x1  /* slots 3 and 4 take dimension information */
#define SIZE_FLAGS_STANDALONE_PORTS  0x2  /* set by the standalone port-count hooks */
#define OPTION_BITS_DECLARED         0x2     /* assigned by the declaration */
#define OPTION_BITS_SIZES_CALL       0x2000  /* added by the sizes call */

typedef struct SizeTable {
    int32_t entry[SIZE_TABLE_LENGTH];   /* indexed by enum SizeIndex */
} SizeTable;

/* ------------------------------------------------------------------------ */
/* Method tables                                                             */
/* ------------------------------------------------------------------------ */

struct BlockRecord;

/* A slot holds any method; the dispatch casts it to the form of its flag. */
typedef void (*GenericMethod)(void);

/* Call forms. Every method takes the block record first and returns nothing. */
typedef void (*MethodFormR)(struct BlockRecord *record);
typedef void (*MethodFormP)(struct BlockRecord *record, int32_t port, int32_t value);
typedef void (*MethodFormT)(struct BlockRecord *record, int32_t port,
                            double sampleTime, double offsetTime);
typedef void (*MethodFormD)(struct BlockRecord *record, int32_t port, intptr_t dimsInfo);
typedef void (*MethodFormOutputs)(struct BlockRecord *record, int32_t taskIndicator);

#define METHOD_TABLE_LENGTH 24

/* Slot numbers of the MethodTable. */
enum MethodSlot {
    SLOT_DECLARE_SIZES                = 0,   /* mdlDeclareSizes; run by the sizes call */
    SLOT_SET_INPUT_PORT_WIDTH         = 3,   /* flag 115; dimension form 126 */
    SLOT_SET_OUTPUT_PORT_WIDTH        = 4,   /* flag 116; dimension form 127 */
    SLOT_SET_INPUT_PORT_DATA_TYPE     = 5,   /* flag 113; never filled by the block */
    SLOT_SET_OUTPUT_PORT_DATA_TYPE    = 6,   /* flag 114; never filled by the block */
    SLOT_DECLARE_SAMPLE_TIMES         = 7,   /* flag 101 */
    SLOT_SET_INPUT_PORT_SAMPLE_TIME   = 8,   /* flag 122 */
    SLOT_SET_OUTPUT_PORT_SAMPLE_TIME  = 9,   /* flag 123 */
    SLOT_SET_WORK_WIDTHS              = 10,  /* flag 111 */
    SLOT_QGX                          = 11,  /* flag 119 */
    SLOT_INITIALIZE_CONDITIONS        = 12,  /* flag 102 */
    SLOT_START                        = 13,  /* flag 117 */
    SLOT_CHECK_PARAMETERS             = 14,  /* flag 112 */
    SLOT_NEXT_VAR_HIT                 = 16,  /* no flag */
    SLOT_COMPUTE_OUTPUTS              = 17,  /* flag 104 */
    SLOT_ZERO_CROSSINGS               = 20,  /* no flag */
    SLOT_RELEASE                      = 21,  /* no flag */
    SLOT_SET_INPUT_PORT_COMPLEX       = 22,  /* flag 120 */
    SLOT_SET_OUTPUT_PORT_COMPLEX      = 23   /* flag 121 */
};

typedef struct MethodTable {
    GenericMethod slot[METHOD_TABLE_LENGTH];   /* indexed by enum MethodSlot; null if empty */
} MethodTable;

#define EXTRA_METHOD_TABLE_LENGTH 8

/* Entries of the extraMethods table that the dispatch reads. */
enum ExtraMethodEntry {
    EXTRA_SET_INPUT_PORT_FRAME_DATA       = 2,  /* flag 128, form P */
    EXTRA_SET_DEFAULT_PORT_DIMENSION_INFO = 4,  /* flag 131, form R */
    EXTRA_SET_DEFAULT_PORT_DATA_TYPES     = 5,  /* flag 132, form R */
    EXTRA_SET_DEFAULT_PORT_COMPLEX        = 6   /* flag 133, form R */
};

typedef struct ExtraMethodTable {
    GenericMethod entry[EXTRA_METHOD_TABLE_LENGTH];  /* null if empty */
} ExtraMethodTable;

/* ------------------------------------------------------------------------ */
/* Ports, work records, host information                                     */
/* ------------------------------------------------------------------------ */

/* Port attribute bits the declaration clears; what they mean is the host's. */
#define PORT_ATTRIBUTE_BIT0 0x1
#define PORT_ATTRIBUTE_BIT1 0x2
#define PORT_ATTRIBUTE_BIT2 0x4

typedef struct InputPortRecord {
    int32_t      width;              /* elements; -1 dynamic, not yet set */
    int32_t      directFeedthrough;  /* 1: output depends on this call's input */
    int32_t      complexity;         /* -1 inherited, 0 real, 1 complex */
    const void **elementPointers;    /* width pointers, one per element, port order */
    int32_t      attributeBits;      /* host attribute bits; the block clears bits 0-2 */
    double       sampleTime;         /* -1.0 inherited; 0.0 continuous */
    double       offsetTime;         /* offset of the sample time */
    int32_t      sampleTimeIndex;    /* index into sampleTimeTaskIds */
} InputPortRecord;

typedef struct OutputPortRecord {
    int32_t width;            /* elements; -1 dynamic, not yet set */
    int32_t complexity;       /* -1 inherited, 0 real, 1 complex */
    void   *buffer;           /* width doubles, or width (re, im) pairs when complex */
    int32_t attributeBits;    /* host attribute bits; the block clears bits 0-1 */
    double  sampleTime;       /* -1.0 inherited */
    double  offsetTime;       /* offset of the sample time */
    int32_t sampleTimeIndex;  /* index into sampleTimeTaskIds */
} OutputPortRecord;

typedef struct WorkRecord {
    int32_t     width;        /* number of elements */
    int32_t     dataType;     /* DATA_TYPE_DOUBLE, DATA_TYPE_INT32 or DATA_TYPE_BOOLEAN */
    int32_t     complexity;   /* 0 real, 1 complex (elements are (re, im) pairs) */
    void       *storage;      /* the vector's memory, provided by the host */
    const char *name;         /* the vector's name */
    int32_t     usedAsState;  /* 1: the vector is a discrete state */
} WorkRecord;

/* Code-generation hooks; 1 is success. */
typedef int32_t (*CodeGenTextHook)(void *context, const char *text);
typedef int32_t (*CodeGenPairHook)(void *context, int32_t code, const char *name,
                                   const void *value, int32_t dataTypeWord,
                                   int32_t rows, int32_t columns);

typedef struct HostInfo {
    int32_t         simulationMode;   /* SIMULATION_MODE_SIZES_ONLY: sizes alone wanted */
    int32_t        *sampleHitFlags;   /* per task id; nonzero: hit in this step */
    int32_t         timeStepKind;     /* TIME_STEP_MAJOR: a major time step */
    intptr_t        callDimsInfo;     /* dimension information of a dimension call */
    CodeGenTextHook codeGenTextHook;  /* writes one line of a code-generation record */
    CodeGenPairHook codeGenPairHook;  /* writes one name-value entry */
    void           *codeGenContext;   /* first argument of the two hooks */
    int32_t         callValue;        /* value of a propagation call */
    double          callSampleTime;   /* sample time of a sample-time call */
    double          callOffsetTime;   /* offset of that call */
    /* host only */
    int32_t         hostMultiTasking; /* the model runs its rates as separate tasks */
} HostInfo;

/* ------------------------------------------------------------------------ */
/* BlockRecord                                                               */
/* ------------------------------------------------------------------------ */

typedef int32_t (*PortCountHook)(void *context, int32_t count);
typedef int32_t (*WorkCountHook)(struct BlockRecord *record, int32_t count);

typedef struct BlockRecord {
    const char             *moduleName;             /* module the host loaded; must be "quenlatro" */
    const char             *blockPath;              /* name of the block instance; never read */
    struct BlockRecord     *rootRecord;             /* record on which faults are posted */
    const char             *errorMessage;           /* posted fault; null while there is none */
    SizeTable               sizes;                  /* the block's sizes, by enum SizeIndex */
    PortCountHook           inputPortCountHook;     /* sets the number of input ports */
    void                   *inputPortCountContext;  /* first argument of inputPortCountHook */
    PortCountHook           outputPortCountHook;    /* sets the number of output ports */
    void                   *outputPortCountContext; /* first argument of outputPortCountHook */
    InputPortRecord        *inputPorts;             /* one record per input port */
    OutputPortRecord       *outputPorts;            /* one record per output port */
    int32_t                 paramCount;             /* dialog parameters supplied */
    HostArray             **params;                 /* the dialog parameters, in order */
    int32_t                *paramAttributes;        /* per parameter; bit 0: not tunable */
    ExtraMethodTable       *extraMethods;           /* the second slot table */
    void                  **pointerWork;            /* the block's pointer work */
    WorkRecord             *workRecords;            /* the block's work vectors */
    HostInfo               *hostInfo;               /* host information and call arguments */
    WorkCountHook           workCountHook;          /* sets the number of work records; may be null */
    double                 *sampleTimes;            /* the block's sample-time table */
    int32_t                *sampleTimeTaskIds;      /* task id of each sample-time index */
    MethodTable             methods;                /* the block's methods, by enum MethodSlot */
    /* host only */
    void                   *hostContext;            /* the host's own bookkeeping for this block */
} BlockRecord;

#define PARAM_ATTRIBUTE_NOT_TUNABLE 0x1

#ifdef __cplusplus
}
#endif

#endif /* QUENLATRO_HOST_BLOCK_RECORD_H */
