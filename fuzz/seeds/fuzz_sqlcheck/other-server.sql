SELECT 1 /*! ; DELETE FROM t */ # x
, `a;b`, [c;d], $q$;$q$