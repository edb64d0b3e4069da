SELECT {fn INSERT(text --'
, 2, 3, 4)} AS x$;COMMIT;--'